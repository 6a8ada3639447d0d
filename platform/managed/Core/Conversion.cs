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

        private static readonly object gate = new object();
        private static readonly Dictionary<InstanceTypeTag, WrapperKind> kinds = new Dictionary<InstanceTypeTag, WrapperKind>();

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
            return (T)(object)Wrap(data, typeof(T));
        }

        // The managed wrapper type a value of this tag becomes.
        public static Type WrapperTypeOf(InstanceTypeTag tag)
        {
            return KindOf(tag).Type;
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static NativeObject Wrap(InstanceData data, Type wanted)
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
                return kind.Create(handle);
            }
            catch
            {
                InteropMethods.ReleaseInstance(handle);
                throw;
            }
        }

        // Wrappers of other assemblies (the tool block) register here.
        internal static void RegisterWrapper(InstanceTypeTag tag, Type type, Func<IntPtr, NativeObject> create)
        {
            if (type == null || create == null || !typeof(NativeObject).IsAssignableFrom(type))
            {
                throw new ArgumentException("A wrapper needs a NativeObject type and a factory");
            }
            lock (gate)
            {
                kinds[tag] = new WrapperKind { Type = type, Create = create };
            }
        }

        private static void Add(InstanceTypeTag tag, Type type, Func<IntPtr, NativeObject> create)
        {
            kinds[tag] = new WrapperKind { Type = type, Create = create };
        }

        private static WrapperKind KindOf(InstanceTypeTag tag)
        {
            lock (gate)
            {
                WrapperKind kind;
                if (kinds.TryGetValue(tag, out kind))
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
                    kind = kinds[InstanceTypeTag.Object];
                }
                kinds[tag] = kind;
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
