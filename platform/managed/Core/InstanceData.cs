using System;
using System.Runtime.InteropServices;

namespace Zorvex.Plix.Interop
{
    // What kind of wrapper an InstanceData becomes; the values of the native InstanceTypeTag.
    public enum InstanceTypeTag
    {
        None = 0,
        Object = 1,
        Tool = 2,
        ToolBlock = 3,
        Record = 4,
        RecordCollection = 5,
        RunStatus = 6,
        Graphic = 7,
        ToolCollection = 8,
    }

    // A native object handed over by value (24 bytes, the layout of the native InstanceData).
    // Conversion.GetObject turns it into a wrapper, which then owns the native reference
    // (a weak one for values of WrapWeakInstance).
    [StructLayout(LayoutKind.Sequential)]
    public struct InstanceData
    {
#pragma warning disable 0649 // written by native code
        private IntPtr instance;
        private int typeTag;
        private int flags;
        private long serial;
#pragma warning restore 0649

        public IntPtr Instance { get { return instance; } }

        public InstanceTypeTag TypeTag { get { return (InstanceTypeTag)typeTag; } }

        // True when the value and its wrappers do not keep the object alive.
        public bool IsWeak { get { return (flags & 1) != 0; } }

        // A value whose wrapper is cached on this thread (HostCache).
        internal bool IsCached { get { return (flags & CachedFlag) != 0; } }

        internal const int CachedFlag = 0x100;

        // Set by the native side for a value that serves one call only (its wrapper is borrowed).
        internal bool IsCallScoped { get { return (flags & 2) != 0; } }

        internal InstanceData AsCached(IntPtr handle)
        {
            InstanceData copy = this;
            copy.instance = handle;
            copy.flags |= CachedFlag;
            return copy;
        }

        // True for the value of an empty native pointer (it converts to null).
        public bool IsNull { get { return instance == IntPtr.Zero; } }

        public override string ToString()
        {
            return IsNull ? "InstanceData(null)" : string.Format("InstanceData({0}, 0x{1:x})", TypeTag, instance.ToInt64());
        }
    }
}
