using System;
using System.Threading;

namespace Zorvex.Plix.Interop
{
    // Base of every wrapper: owns one native reference to the object, released by Dispose
    // or by the finalizer. Nothing of the native object is copied; every member reads it.
    public class NativeObject : IDisposable
    {
        private IntPtr handle_;
        private long identity_;
        // The script host this wrapper is cached for (see HostCache); zero when it is not.
        private IntPtr host_;

        protected internal NativeObject(IntPtr ownedHandle)
        {
            if (ownedHandle == IntPtr.Zero)
            {
                throw new ArgumentNullException("ownedHandle");
            }
            handle_ = ownedHandle;
        }

        ~NativeObject()
        {
            Release();
        }

        public bool IsDisposed
        {
            get { return handle_ == IntPtr.Zero; }
        }

        // The handle for internal calls; keep the wrapper alive (GC.KeepAlive) until the call returns.
        protected internal IntPtr Handle
        {
            get
            {
                IntPtr handle = handle_;
                if (handle == IntPtr.Zero)
                {
                    throw new ObjectDisposedException(GetType().FullName);
                }
                return handle;
            }
        }

        // The owned handle; zero once released.
        internal IntPtr RawHandle
        {
            get { return handle_; }
        }

        internal IntPtr Host
        {
            get { return host_; }
        }

        // Makes the wrapper one of the host's: the native side drops its reference when the
        // host's script object goes.
        internal void TieTo(IntPtr host)
        {
            if (host != IntPtr.Zero && handle_ != IntPtr.Zero)
            {
                InteropMethods.TieToHost(host, handle_);
                host_ = host;
            }
        }

        public void Dispose()
        {
            Release();
            GC.SuppressFinalize(this);
        }

        // True when both wrappers stand for the same native object.
        public bool IsSameNativeObject(NativeObject other)
        {
            return other != null && (ReferenceEquals(this, other) || Identity == other.Identity);
        }

        public override bool Equals(object obj)
        {
            return IsSameNativeObject(obj as NativeObject);
        }

        public override int GetHashCode()
        {
            return Identity.GetHashCode();
        }

        // The native object's ToString().
        public override string ToString()
        {
            if (IsDisposed)
            {
                return GetType().FullName + " (disposed)";
            }
            string text = InteropMethods.ObjectToString(Handle);
            GC.KeepAlive(this);
            return text;
        }

        // The native object's address, read once.
        private long Identity
        {
            get
            {
                if (identity_ == 0)
                {
                    identity_ = InteropMethods.ObjectIdentity(Handle);
                    GC.KeepAlive(this);
                }
                return identity_;
            }
        }

        private void Release()
        {
            IntPtr handle = Interlocked.Exchange(ref handle_, IntPtr.Zero);
            if (handle != IntPtr.Zero)
            {
                InteropMethods.ReleaseInstance(handle);
            }
        }
    }
}
