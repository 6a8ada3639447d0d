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

        // The status this wrapper of a script host's tool lent out last (see RunStatus).
        private RunStatus status_;

        // The status of the last run, read from the native tool on every call. A script host's
        // tool lends its status: when the tool has a newer one, the old wrapper keeps the
        // values it stood for and lets its object go.
        public IRunStatus RunStatus
        {
            get
            {
                IntPtr handle = Handle;
                InstanceData status;
                if (Host == IntPtr.Zero)
                {
                    InteropMethods.ToolGetRunStatus(handle, out status);
                    GC.KeepAlive(this);
                    return Conversion.GetObject<IRunStatus>(status);
                }
                RunStatus cached = status_;
                StatusValues old;
                StatusValues freshValues;
                string oldMessage;
                string oldText;
                if (InteropMethods.ToolRefreshRunStatus(handle, cached == null ? IntPtr.Zero : cached.RawHandle,
                        out old, out oldMessage, out oldText, out status, out freshValues))
                {
                    GC.KeepAlive(this);
                    return cached;
                }
                GC.KeepAlive(this);
                status_ = null;
                if (cached != null && old.Known != 0)
                {
                    cached.DetachFrom(old, oldMessage, oldText);
                }
                if (status.IsNull)
                {
                    return null;
                }
                RunStatus lent = Conversion.TakeLent(status) as RunStatus;
                if (lent == null)
                {
                    throw new InvalidOperationException("The native run status has no run status wrapper");
                }
                if (freshValues.Known != 0)
                {
                    lent.Know(freshValues);
                }
                status_ = lent;
                return lent;
            }
        }
    }

    // A native run status.
    public class RunStatus : NativeObject, IRunStatus
    {
        private static readonly object textGate = new object();
        private static volatile Dictionary<long, string> typeTexts = new Dictionary<long, string>();

        private ToolResultConstants result_;
        private string message_;
        private double time_;
        private bool known_;

        protected internal RunStatus(IntPtr ownedHandle) : base(ownedHandle)
        {
        }

        public ToolResultConstants Result
        {
            get
            {
                if (known_ || IsDetached)
                {
                    return result_;
                }
                int result = InteropMethods.RunStatusGetResult(Handle);
                GC.KeepAlive(this);
                return (ToolResultConstants)result;
            }
        }

        public string Message
        {
            get
            {
                if (IsDetached)
                {
                    return message_;
                }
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
                if (known_ || IsDetached)
                {
                    return time_;
                }
                double time = InteropMethods.RunStatusGetProcessingTime(Handle);
                GC.KeepAlive(this);
                return time;
            }
        }

        // Values of a status that never change, known when the wrapper was lent out.
        internal void Know(StatusValues values)
        {
            result_ = (ToolResultConstants)values.Result;
            time_ = values.Time;
            known_ = true;
        }

        // Answers from the copied values from now on (a lent status whose tool has a newer one).
        internal void DetachFrom(StatusValues values, string message, string text)
        {
            result_ = (ToolResultConstants)values.Result;
            time_ = values.Time;
            message_ = message;
            // The handle goes first: it names the tool's new status now.
            Detach(values.Identity, text);
            if (text == null)
            {
                Detach(values.Identity, TypeText(values.TypeKey));
            }
        }

        private static string TypeText(long typeKey)
        {
            string text;
            if (typeTexts.TryGetValue(typeKey, out text))
            {
                return text;
            }
            text = InteropMethods.RunStatusTypeText(typeKey);
            lock (textGate)
            {
                Dictionary<long, string> copy = new Dictionary<long, string>(typeTexts);
                copy[typeKey] = text;
                typeTexts = copy;
            }
            return text;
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
            for (int i = 0; ; ++i)
            {
                Tool[] items = items_;
                Tool cached = items != null && i < items.Length ? items[i] : null;
                int step = InteropMethods.ToolCollectionStep(Handle, i, cached == null ? IntPtr.Zero : cached.RawHandle);
                GC.KeepAlive(this);
                if (step == 0)
                {
                    yield break;
                }
                yield return step == 1 ? cached : this[i];
            }
        }

        IEnumerator IEnumerable.GetEnumerator()
        {
            return GetEnumerator();
        }
    }
}
