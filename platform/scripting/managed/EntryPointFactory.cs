using System;
using System.Collections.Generic;
using System.Reflection;
using System.Reflection.Emit;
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

        private static readonly Type[] parameterTypes = { typeof(IntPtr), typeof(int) };

        // Returns a native pointer to a wrapper that calls `method` and maps any escaped
        // exception to -1. The wrapper calls the method directly: one managed call per
        // native call, no delegate invoked in between.
        public static IntPtr Bind(MethodInfo method)
        {
            if (method == null)
                throw new ArgumentNullException("method");
            // Refuses a method of another shape with the same error as before.
            Delegate.CreateDelegate(typeof(EntryPoint), method);

            var guard = new DynamicMethod("Guarded" + method.Name, typeof(int), parameterTypes,
                                          typeof(EntryPointFactory).Module, true);
            ILGenerator il = guard.GetILGenerator();
            LocalBuilder result = il.DeclareLocal(typeof(int));
            il.BeginExceptionBlock();
            il.Emit(OpCodes.Ldarg_0);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Call, method);
            il.Emit(OpCodes.Stloc, result);
            il.BeginCatchBlock(typeof(object));
            il.Emit(OpCodes.Pop);
            il.Emit(OpCodes.Ldc_I4_M1);
            il.Emit(OpCodes.Stloc, result);
            il.EndExceptionBlock();
            il.Emit(OpCodes.Ldloc, result);
            il.Emit(OpCodes.Ret);

            var wrapper = (EntryPoint)guard.CreateDelegate(typeof(EntryPoint));
            lock (keepAlive)
            {
                keepAlive.Add(wrapper);
            }
            return Marshal.GetFunctionPointerForDelegate(wrapper);
        }
    }
}
