using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Zorvex.Plix.Scripting.Net
{
    // Signature of script entry points called from native code.
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int EntryPoint(IntPtr arg, int length);

    public static class EntryPointFactory
    {
        // Delegates handed out as native pointers must never be collected.
        private static readonly List<object> keepAlive = new List<object>();

        // Returns a native pointer to a wrapper that calls `method` and maps any escaped
        // exception to -1.
        public static IntPtr Bind(MethodInfo method)
        {
            if (method == null)
                throw new ArgumentNullException("method");
            var target = (EntryPoint)Delegate.CreateDelegate(typeof(EntryPoint), method);
            var guard = new Guard(target);
            EntryPoint wrapper = guard.Invoke;
            lock (keepAlive)
            {
                keepAlive.Add(guard);
                keepAlive.Add(wrapper);
            }
            return Marshal.GetFunctionPointerForDelegate(wrapper);
        }

        private sealed class Guard
        {
            private readonly EntryPoint target;

            public Guard(EntryPoint target)
            {
                this.target = target;
            }

            public int Invoke(IntPtr arg, int length)
            {
                try
                {
                    return target(arg, length);
                }
                catch
                {
                    return -1;
                }
            }
        }
    }
}
