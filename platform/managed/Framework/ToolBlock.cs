using System;
using Zorvex.Plix.Interop;

namespace Zorvex.Optira.Framework
{
    // A native tool block: a tool that runs the tools it holds. Tools and
    // AbortRunOnToolFailure are the block's reflected properties of those names.
    public class ToolBlock : Tool, ITool
    {
        protected internal ToolBlock(IntPtr ownedHandle) : base(ownedHandle)
        {
        }

        public ToolCollection Tools
        {
            get
            {
                InstanceData tools;
                InteropMethods.ToolBlockGetTools(Handle, out tools);
                GC.KeepAlive(this);
                return Conversion.GetObject<ToolCollection>(tools);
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
