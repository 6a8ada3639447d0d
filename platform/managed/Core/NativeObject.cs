using System;
using System.Threading;

namespace Zorvex.Plix.Interop
{
    // Base of every wrapper: holds one native reference to the object. Nothing of the native
    // object is copied; every member reads it. An owning wrapper releases its reference by
    // Dispose or, when forgotten, through its finalizable owner; a borrowed wrapper (one that
    // serves a single call, or a run status its tool's wrapper keeps) is never finalizable:
    // the native side or the wrapper that lent it releases the reference.
    public class NativeObject : IDisposable
    {
        // Finalizable holder of an owning wrapper's handle.
        private sealed class Owner
        {
            internal IntPtr Handle;

            ~Owner()
            {
                IntPtr handle = Interlocked.Exchange(ref Handle, IntPtr.Zero);
                if (handle != IntPtr.Zero)
                {
                    InteropMethods.ReleaseInstance(handle);
                }
            }
        }

        [ThreadStatic]
        private static bool makeBorrowed;

        private IntPtr handle_;
        private Owner owner_;
        private long identity_;
        // The script host this wrapper is cached for (see HostCache); zero when it is not.
        private IntPtr host_;
        // Set once the wrapper answers from values copied out of its object (see Detach).
        private bool detached_;

        protected internal NativeObject(IntPtr ownedHandle)
        {
            if (ownedHandle == IntPtr.Zero)
            {
                throw new ArgumentNullException("ownedHandle");
            }
            handle_ = ownedHandle;
            if (makeBorrowed)
            {
                makeBorrowed = false;
            }
            else
            {
                owner_ = new Owner { Handle = ownedHandle };
            }
        }

        // The next wrapper made on this thread is a borrowed one.
        internal static void MakeNextBorrowed(bool borrowed)
        {
            makeBorrowed = borrowed;
        }

        public bool IsDisposed
        {
            get { return handle_ == IntPtr.Zero && !detached_; }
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

        // The handle; zero once released or detached.
        internal IntPtr RawHandle
        {
            get { return handle_; }
        }

        internal bool IsDetached
        {
            get { return detached_; }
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

        // From now on the wrapper answers from copied values; the caller has released the
        // native reference. `identity` is the native object's address, `text` its ToString().
        internal void Detach(long identity, string text)
        {
            identity_ = identity;
            detachedText_ = text;
            detached_ = true;
            handle_ = IntPtr.Zero;
        }

        private string detachedText_;

        public void Dispose()
        {
            Release();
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
            if (detached_)
            {
                return detachedText_;
            }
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
            if (handle == IntPtr.Zero)
            {
                return;
            }
            Owner owner = owner_;
            if (owner != null)
            {
                owner.Handle = IntPtr.Zero;
                GC.SuppressFinalize(owner);
            }
            InteropMethods.ReleaseInstance(handle);
        }
    }
}
