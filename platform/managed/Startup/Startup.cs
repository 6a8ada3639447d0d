using System;
using Zorvex.Plix.Interop;

namespace Zorvex.Optira
{
    // The managed side's interop set-up; scripts call Initialize before anything else.
    public static class Startup
    {
        private static readonly object gate = new object();
        private static bool initialized;

        // Registers the native internal calls (when the host has not) and the wrappers of
        // the framework assembly. Later calls do nothing.
        public static void Initialize()
        {
            lock (gate)
            {
                if (initialized)
                {
                    return;
                }
                NativeBootstrap.Ensure();
                Conversion.RegisterWrapper(InstanceTypeTag.ToolBlock, typeof(Framework.ToolBlock),
                    h => new Framework.ToolBlock(h));
                initialized = true;
            }
        }
    }
}
