using System;
using Zorvex.Plix.Interop;

namespace Zorvex.Optira.Framework
{
    // A native tool block: a tool that runs the tools it holds. Tools and
    // AbortRunOnToolFailure are the block's reflected properties of those names.
    public class ToolBlock : Tool, ITool
    {
        // The wrapper of the tools, kept while this is the wrapper of a script's host.
        private ToolCollection tools_;

        protected internal ToolBlock(IntPtr ownedHandle) : base(ownedHandle)
        {
        }

        public ToolCollection Tools
        {
            get
            {
                IntPtr handle = Handle;
                ToolCollection cached = tools_;
                if (cached != null)
                {
                    IntPtr cachedHandle = cached.RawHandle;
                    if (cachedHandle != IntPtr.Zero && InteropMethods.ToolBlockToolsHeld(handle, cachedHandle))
                    {
                        GC.KeepAlive(this);
                        return cached;
                    }
                    tools_ = null;
                }
                InstanceData tools;
                InteropMethods.ToolBlockGetTools(handle, out tools);
                GC.KeepAlive(this);
                ToolCollection wrapper = Conversion.GetObject<ToolCollection>(tools);
                if (wrapper != null && Host != IntPtr.Zero)
                {
                    wrapper.TieTo(Host);
                    tools_ = wrapper;
                }
                return wrapper;
            }
        }

        public bool AbortRunOnToolFailure
        {
            get
            {
                bool abort = InteropMethods.ToolBlockGetAbortRunOnToolFailure(Handle);
                GC.KeepAlive(this);
                return abort;
            }
        }
    }
}
