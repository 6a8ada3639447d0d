using System;
using System.Collections;
using System.Collections.Generic;
using Zorvex.Plix.Interop;

namespace Zorvex.Optira
{
    // Result of a tool run. Error is the worst; among the others a greater value is worse.
    public enum ToolResultConstants
    {
        Accept = 0,
        Warning = 1,
        Reject = 2,
        Error = -1,
    }

    public interface IRunStatus
    {
        ToolResultConstants Result { get; }
        string Message { get; }
    }

    public interface ITool
    {
        string Name { get; }
        bool Enabled { get; }
        void Run();
        IRunStatus RunStatus { get; }
    }

    // A native tool.
    public class Tool : NativeObject, ITool
    {
        protected internal Tool(IntPtr ownedHandle) : base(ownedHandle)
        {
        }

        public string Name
        {
            get
            {
                string name = InteropMethods.ToolGetName(Handle);
                GC.KeepAlive(this);
                return name;
            }
        }

        public bool Enabled
        {
            get
            {
                bool enabled = InteropMethods.ToolGetEnabled(Handle);
                GC.KeepAlive(this);
                return enabled;
            }
        }

        public void Run()
        {
            InteropMethods.ToolRun(Handle);
            GC.KeepAlive(this);
        }

        // The status of the last run, read from the native tool on every call.
        public IRunStatus RunStatus
        {
            get
            {
                InstanceData status;
                InteropMethods.ToolGetRunStatus(Handle, out status);
                GC.KeepAlive(this);
                return Conversion.GetObject<IRunStatus>(status);
            }
        }
    }

    // A native run status.
    public class RunStatus : NativeObject, IRunStatus
    {
        protected internal RunStatus(IntPtr ownedHandle) : base(ownedHandle)
        {
        }

        public ToolResultConstants Result
        {
            get
            {
                int result = InteropMethods.RunStatusGetResult(Handle);
                GC.KeepAlive(this);
                return (ToolResultConstants)result;
            }
        }

        public string Message
        {
            get
            {
                string message = InteropMethods.RunStatusGetMessage(Handle);
                GC.KeepAlive(this);
                return message;
            }
        }

        // Wall time of the run in milliseconds.
        public double ProcessingTime
        {
            get
            {
                double time = InteropMethods.RunStatusGetProcessingTime(Handle);
                GC.KeepAlive(this);
                return time;
            }
        }
    }

    // The native tools of a tool block, in run order.
    public class ToolCollection : NativeObject, IEnumerable<ITool>
    {
        // The wrappers of the tools by index, kept while this is a script host's collection.
        private Tool[] items_;

        protected internal ToolCollection(IntPtr ownedHandle) : base(ownedHandle)
        {
        }

        public int Count
        {
            get
            {
                int count = InteropMethods.ToolCollectionGetCount(Handle);
                GC.KeepAlive(this);
                return count;
            }
        }

        public ITool this[int index]
        {
            get
            {
                IntPtr handle = Handle;
                Tool[] items = items_;
                if (items != null && index >= 0 && index < items.Length)
                {
                    Tool cached = items[index];
                    IntPtr cachedHandle = cached == null ? IntPtr.Zero : cached.RawHandle;
                    if (cachedHandle != IntPtr.Zero && InteropMethods.ToolCollectionItemHeld(handle, index, cachedHandle))
                    {
                        GC.KeepAlive(this);
                        return cached;
                    }
                }
                InstanceData data;
                InteropMethods.ToolCollectionGetItem(handle, index, out data);
                GC.KeepAlive(this);
                ITool tool = Conversion.GetObject<ITool>(data);
                Tool wrapper = tool as Tool;
                if (wrapper != null && Host != IntPtr.Zero && index >= 0)
                {
                    wrapper.TieTo(Host);
                    if (items == null || index >= items.Length)
                    {
                        Tool[] grown = new Tool[Math.Max(index + 1, items == null ? 8 : 2 * items.Length)];
                        if (items != null)
                        {
                            Array.Copy(items, grown, items.Length);
                        }
                        items = grown;
                        items_ = grown;
                    }
                    items[index] = wrapper;
                }
                return tool;
            }
        }

        // Reads the collection as it goes: tools added or removed meanwhile are seen.
        public IEnumerator<ITool> GetEnumerator()
        {
            for (int i = 0; i < Count; ++i)
            {
                yield return this[i];
            }
        }

        IEnumerator IEnumerable.GetEnumerator()
        {
            return GetEnumerator();
        }
    }
}
