using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Zorvex.Plix.Interop
{
    // Makes sure the native internal calls are registered before managed code that uses
    // them is compiled. Every public way into the wrappers goes through Ensure() and then
    // calls a separate, not inlined method, so the runtime binds the calls only afterwards.
    internal static class NativeBootstrap
    {
        private const string RegisterFunction = "ZorvexPlixInteropRegister";
        private static readonly object gate = new object();
        private static volatile bool done;

        internal static void Ensure()
        {
            if (!done)
            {
                Register();
            }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void Register()
        {
            lock (gate)
            {
                if (done)
                {
                    return;
                }
                if (!TryRegister(true) && !TryRegister(false) && !Verify())
                {
                    throw new InvalidOperationException(
                        "The internal calls of Zorvex.Plix.Interop are not registered: the native host must " +
                        "call Zorvex::Plix::Interop::EnsureInteropRegistered() before running this code.");
                }
                done = true;
            }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static bool TryRegister(bool inProcess)
        {
            try
            {
                return (inProcess ? RegisterInProcess() : RegisterFromLibrary()) == 0;
            }
            catch (DllNotFoundException)
            {
                return false;
            }
            catch (EntryPointNotFoundException)
            {
                return false;
            }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static bool Verify()
        {
            try
            {
                return InteropMethods.InteropVersion() > 0;
            }
            catch (MissingMethodException)
            {
                return false;
            }
        }

        [DllImport("__Internal", EntryPoint = RegisterFunction)]
        private static extern int RegisterInProcess();

        [DllImport("Zorvex.Plix.Interop", EntryPoint = RegisterFunction)]
        private static extern int RegisterFromLibrary();
    }
}
