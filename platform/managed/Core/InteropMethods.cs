using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Zorvex.Plix.Interop
{
    // Calls into the native process. The public methods may be used by scripts; the
    // internal calls are bound by Zorvex.Plix.Interop (RegisterInteropInternalCalls).
    // Values of a run status copied out by the native side (layout shared with it).
    [StructLayout(LayoutKind.Sequential)]
    internal struct StatusValues
    {
#pragma warning disable 0649 // written by native code
        public int Result;
        public int Known;
        public double Time;
        public long Identity;
        public long TypeKey;
#pragma warning restore 0649
    }

    public static class InteropMethods
    {
        // The object a native std::weak_ptr<IObject>* refers to; a null value when the
        // pointer is zero or the object is gone. The value and its wrapper hold the object
        // weakly: they do not keep it alive, and use after it is gone raises InvalidOperationException.
        // Reading the same pointer again on the same thread gives the same wrapper while the
        // pointer refers to the same object (the wrapper lives as long as that and the script
        // object owning the pointer, whichever ends first).
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static InstanceData WrapWeakInstance(IntPtr weakPtrToIObject)
        {
            NativeBootstrap.Ensure();
            return WrapWeakInstanceCore(weakPtrToIObject);
        }

        // Plain reads and writes of native memory for argument blocks (no marshalling).
        public static unsafe IntPtr ReadIntPtr(IntPtr address, int offset)
        {
            return *(IntPtr*)((byte*)address + offset);
        }

        public static unsafe int ReadInt32(IntPtr address)
        {
            return *(int*)address;
        }

        public static unsafe void WriteInt32(IntPtr address, int value)
        {
            *(int*)address = value;
        }

        public static unsafe void WriteIntPtr(IntPtr address, IntPtr value)
        {
            *(IntPtr*)address = value;
        }

        public static unsafe InstanceData ReadInstanceData(IntPtr address, int offset)
        {
            return *(InstanceData*)((byte*)address + offset);
        }

        // A zero-terminated UTF-8 text of the native side; zero gives the empty text.
        public static unsafe string ReadNativeUtf8(IntPtr text)
        {
            if (text == IntPtr.Zero)
            {
                return string.Empty;
            }
            byte* bytes = (byte*)text;
            int length = 0;
            while (bytes[length] != 0)
            {
                ++length;
            }
            return length == 0 ? string.Empty : System.Text.Encoding.UTF8.GetString(bytes, length);
        }

        // Replaces the text of a native std::string (UTF-8); null gives the empty text.
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void AssignNativeString(IntPtr nativeString, string text)
        {
            if (nativeString == IntPtr.Zero)
            {
                throw new ArgumentNullException("nativeString");
            }
            NativeBootstrap.Ensure();
            AssignNativeStringCore(nativeString, text);
        }

        // Frees a value that was never converted to a wrapper; false when there was nothing to free.
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static bool DiscardInstance(InstanceData data)
        {
            if (data.IsNull)
            {
                return false;
            }
            NativeBootstrap.Ensure();
            return DiscardInstanceCore(ref data);
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static InstanceData WrapWeakInstanceCore(IntPtr weakPtrToIObject)
        {
            return HostCache.Wrap(weakPtrToIObject);
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void AssignNativeStringCore(IntPtr nativeString, string text)
        {
            AssignNativeStringNative(nativeString, text);
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static bool DiscardInstanceCore(ref InstanceData data)
        {
            return DiscardInstanceNative(ref data);
        }

        // Internal calls. Handles are the ones wrappers own; a handle that is not live
        // raises InvalidOperationException, as does every native error.

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int InteropVersion();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void WrapWeakInstanceNative(IntPtr weakPtrToIObject, out InstanceData result);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void AssignNativeStringNative(IntPtr nativeString, string text);

        // Hands the value to a new wrapper; returns the handle the wrapper owns.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern IntPtr AdoptInstance(ref InstanceData data);

        // Never raises.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool ReleaseInstance(IntPtr handle);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool DiscardInstanceNative(ref InstanceData data);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string ObjectToString(IntPtr handle);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long ObjectIdentity(IntPtr handle);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string ToolGetName(IntPtr tool);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool ToolGetEnabled(IntPtr tool);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void ToolRun(IntPtr tool);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void ToolGetRunStatus(IntPtr tool, out InstanceData status);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int RunStatusGetResult(IntPtr status);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string RunStatusGetMessage(IntPtr status);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern double RunStatusGetProcessingTime(IntPtr status);

        // The reflected property "Tools" of the block's dynamic type.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void ToolBlockGetTools(IntPtr block, out InstanceData tools);

        // The reflected property "AbortRunOnToolFailure" of the block's dynamic type.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool ToolBlockGetAbortRunOnToolFailure(IntPtr block);

        // Checks of cached wrappers (never raise): true while `cached` still stands for the
        // host's object, the block's tools, the collection's item.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool WeakHostHolds(IntPtr weakPtrToIObject, IntPtr cached);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool ToolBlockToolsHeld(IntPtr block, IntPtr cached);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool ToolCollectionItemHeld(IntPtr tools, int index, IntPtr cached);

        // True while `cached` stands for the tool's status; otherwise copies `cached` out (and
        // frees it) and hands out the current status, which goes with the tool's handle.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool ToolRefreshRunStatus(IntPtr tool, IntPtr cached, out StatusValues old,
            out string oldMessage, out string oldText, out InstanceData fresh, out StatusValues freshValues);

        // 0: no item at index; 1: `cached` stands for it; 2: read it.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int ToolCollectionStep(IntPtr tools, int index, IntPtr cached);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string RunStatusTypeText(long typeKey);

        // Lets the native side drop the wrapper's reference when the host's script object goes.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void TieToHost(IntPtr weakPtrToIObject, IntPtr handle);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int ToolCollectionGetCount(IntPtr tools);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void ToolCollectionGetItem(IntPtr tools, int index, out InstanceData tool);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void RecordCreate(string key, int contentType, int usage, bool shared, int contentKind,
            IntPtr contentObject, string contentText, double contentNumber, long contentInteger, string annotation,
            out InstanceData record);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string RecordGetKey(IntPtr record);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void RecordSetKey(IntPtr record, string key);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string RecordGetAnnotation(IntPtr record);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void RecordSetAnnotation(IntPtr record, string annotation);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int RecordGetUsage(IntPtr record);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool RecordGetContentShared(IntPtr record);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string RecordGetContentTypeName(IntPtr record);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int RecordGetContentKind(IntPtr record);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string RecordGetContentText(IntPtr record);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern double RecordGetContentNumber(IntPtr record);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long RecordGetContentInteger(IntPtr record);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void RecordGetContentObject(IntPtr record, out InstanceData content);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void RecordGetSubRecords(IntPtr record, out InstanceData records);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int RecordCollectionGetCount(IntPtr records);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void RecordCollectionGetItem(IntPtr records, int index, out InstanceData record);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void RecordCollectionAdd(IntPtr records, IntPtr record);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string GraphicGetText(IntPtr graphic);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string GraphicGetSelectedSpaceName(IntPtr graphic);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void GraphicSetSelectedSpaceName(IntPtr graphic, string name);
    }
}
