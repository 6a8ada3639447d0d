using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using Zorvex.Optira;

namespace Zorvex.Plix.Interop
{
    // Turns InstanceData values into wrappers.
    public static class Conversion
    {
        private sealed class WrapperKind
        {
            public Type Type;
            public Func<IntPtr, NativeObject> Create;
        }

        private const string ToolBlockTypeName = "Zorvex.Optira.Framework.ToolBlock, Zorvex.Optira.Framework.Net";

        private const int KindCount = 16;

        private static readonly object gate = new object();
        // Replaced as a whole under the gate, read without it.
        private static volatile WrapperKind[] kinds = new WrapperKind[KindCount];

        static Conversion()
        {
            Add(InstanceTypeTag.Object, typeof(NativeObject), h => new NativeObject(h));
            Add(InstanceTypeTag.Tool, typeof(Tool), h => new Tool(h));
            Add(InstanceTypeTag.Record, typeof(Record), h => new Record(h));
            Add(InstanceTypeTag.RecordCollection, typeof(RecordCollection), h => new RecordCollection(h));
            Add(InstanceTypeTag.RunStatus, typeof(RunStatus), h => new RunStatus(h));
            Add(InstanceTypeTag.Graphic, typeof(Graphic), h => new Graphic(h));
            Add(InstanceTypeTag.ToolCollection, typeof(ToolCollection), h => new ToolCollection(h));
        }

        // The wrapper of the value as T: null for a null value. The first conversion of a
        // value takes over its native reference; a later one gets a reference of its own.
        // InvalidCastException when the object's wrapper is no T (the value stays usable);
        // InvalidOperationException for a stale value.
        public static T GetObject<T>(InstanceData data) where T : class
        {
            if (data.IsNull)
            {
                return null;
            }
            NativeBootstrap.Ensure();
            if (data.IsCached)
            {
                NativeObject cached = HostCache.Find(data);
                if (cached != null)
                {
                    T wrapper = cached as T;
                    if (wrapper == null)
                    {
                        throw new InvalidCastException(string.Format("A native object of kind {0} ({1}) is not a {2}",
                            data.TypeTag, cached.GetType().FullName, typeof(T).FullName));
                    }
                    return wrapper;
                }
            }
            return (T)(object)Wrap(data, typeof(T));
        }

        // The wrapper of a value, of the kind its tag names.
        internal static NativeObject Adopt(InstanceData data)
        {
            return Wrap(data, typeof(NativeObject));
        }

        // The managed wrapper type a value of this tag becomes.
        public static Type WrapperTypeOf(InstanceTypeTag tag)
        {
            return KindOf(tag).Type;
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static NativeObject Wrap(InstanceData data, Type wanted, bool borrowed = false)
        {
            WrapperKind kind = KindOf(data.TypeTag);
            if (!wanted.IsAssignableFrom(kind.Type))
            {
                throw new InvalidCastException(string.Format("A native object of kind {0} ({1}) is not a {2}",
                    data.TypeTag, kind.Type.FullName, wanted.FullName));
            }
            IntPtr handle = InteropMethods.AdoptInstance(ref data);
            try
            {
                NativeObject.MakeNextBorrowed(data.IsCallScoped || borrowed);
                return kind.Create(handle);
            }
            catch
            {
                InteropMethods.ReleaseInstance(handle);
                throw;
            }
            finally
            {
                NativeObject.MakeNextBorrowed(false);
            }
        }

        // The borrowed wrapper of a value whose handle the native side took over already for
        // it (a lent run status); the handle goes with its lender's.
        internal static NativeObject TakeLent(InstanceData data)
        {
            if (data.IsNull)
            {
                return null;
            }
            WrapperKind kind = KindOf(data.TypeTag);
            NativeObject.MakeNextBorrowed(true);
            try
            {
                return kind.Create(data.Instance);
            }
            finally
            {
                NativeObject.MakeNextBorrowed(false);
            }
        }

        // Wrappers of other assemblies (the tool block) register here.
        internal static void RegisterWrapper(InstanceTypeTag tag, Type type, Func<IntPtr, NativeObject> create)
        {
            if (type == null || create == null || !typeof(NativeObject).IsAssignableFrom(type))
            {
                throw new ArgumentException("A wrapper needs a NativeObject type and a factory");
            }
            if ((int)tag < 0 || (int)tag >= KindCount)
            {
                throw new ArgumentException("Unknown wrapper kind " + tag);
            }
            lock (gate)
            {
                Set(tag, new WrapperKind { Type = type, Create = create });
            }
        }

        private static void Add(InstanceTypeTag tag, Type type, Func<IntPtr, NativeObject> create)
        {
            Set(tag, new WrapperKind { Type = type, Create = create });
        }

        private static void Set(InstanceTypeTag tag, WrapperKind kind)
        {
            WrapperKind[] copy = (WrapperKind[])kinds.Clone();
            copy[(int)tag] = kind;
            kinds = copy;
        }

        private static WrapperKind KindOf(InstanceTypeTag tag)
        {
            WrapperKind[] known = kinds;
            int index = (int)tag;
            if (index >= 0 && index < KindCount && known[index] != null)
            {
                return known[index];
            }
            lock (gate)
            {
                WrapperKind kind = index >= 0 && index < KindCount ? kinds[index] : null;
                if (kind != null)
                {
                    return kind;
                }
                if (tag == InstanceTypeTag.ToolBlock)
                {
                    kind = FindToolBlock();
                }
                else
                {
                    // A kind this assembly does not know: the plain wrapper.
                    kind = kinds[(int)InstanceTypeTag.Object];
                }
                if (index >= 0 && index < KindCount)
                {
                    Set(tag, kind);
                }
                return kind;
            }
        }

        // Found by name when Startup.Initialize has not registered it yet.
        private static WrapperKind FindToolBlock()
        {
            Type type = Type.GetType(ToolBlockTypeName, false);
            ConstructorInfo constructor = type == null ? null : type.GetConstructor(
                BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic, null, new[] { typeof(IntPtr) }, null);
            if (constructor == null || !typeof(NativeObject).IsAssignableFrom(type))
            {
                throw new InvalidOperationException("The tool block wrapper (" + ToolBlockTypeName + ") is not available");
            }
            return new WrapperKind { Type = type, Create = h => (NativeObject)constructor.Invoke(new object[] { h }) };
        }
    }
}
