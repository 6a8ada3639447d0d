using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using Zorvex.Plix.Interop;

namespace Zorvex.Optira
{
    // What a record is for.
    public enum RecordUsageConstants
    {
        Input = 0,
        Configuration = 1,
        Result = 2,
        Diagnostic = 3,
    }

    // A native record: a key, an annotation and a content, with child records.
    public class Record : NativeObject
    {
        // Content kinds and content types as the native side reads them.
        private enum ContentKind
        {
            None = 0,
            Object = 1,
            String = 2,
            Double = 3,
            Int32 = 4,
            Int64 = 5,
            Boolean = 6,
            Other = 7,
        }

        private enum ContentType
        {
            FromContent = 0,
            Object = 1,
            String = 2,
            Double = 3,
            Int32 = 4,
            Int64 = 5,
            Boolean = 6,
            Graphic = 10,
            Record = 11,
            Tool = 12,
            RunStatus = 13,
        }

        // A new native record. The content is a wrapper of a native object (stored as the
        // native object itself), a string, a number or a bool, or null. contentType names
        // the content's type (null: the content's own); numbers are converted to it.
        public Record(string key, Type contentType, RecordUsageConstants usage, bool shared, object content,
            string annotation)
            : base(Create(key, contentType, usage, shared, content, annotation))
        {
        }

        protected internal Record(IntPtr ownedHandle) : base(ownedHandle)
        {
        }

        public string RecordKey
        {
            get
            {
                string key = InteropMethods.RecordGetKey(Handle);
                GC.KeepAlive(this);
                return key;
            }
            set
            {
                InteropMethods.RecordSetKey(Handle, value);
                GC.KeepAlive(this);
            }
        }

        public string Annotation
        {
            get
            {
                string annotation = InteropMethods.RecordGetAnnotation(Handle);
                GC.KeepAlive(this);
                return annotation;
            }
            set
            {
                InteropMethods.RecordSetAnnotation(Handle, value);
                GC.KeepAlive(this);
            }
        }

        public RecordUsageConstants Usage
        {
            get
            {
                int usage = InteropMethods.RecordGetUsage(Handle);
                GC.KeepAlive(this);
                return (RecordUsageConstants)usage;
            }
        }

        public bool ContentShared
        {
            get
            {
                bool shared = InteropMethods.RecordGetContentShared(Handle);
                GC.KeepAlive(this);
                return shared;
            }
        }

        // The reflected name of the native content type; empty when there is none.
        public string ContentTypeName
        {
            get
            {
                string name = InteropMethods.RecordGetContentTypeName(Handle);
                GC.KeepAlive(this);
                return name;
            }
        }

        // The content: a wrapper for a native object, a string, double, int, long or bool,
        // the text of any other value, or null.
        public object Content
        {
            get
            {
                IntPtr handle = Handle;
                object content;
                switch ((ContentKind)InteropMethods.RecordGetContentKind(handle))
                {
                    case ContentKind.None:
                        content = null;
                        break;
                    case ContentKind.Object:
                        InstanceData data;
                        InteropMethods.RecordGetContentObject(handle, out data);
                        content = Conversion.GetObject<object>(data);
                        break;
                    case ContentKind.Double:
                        content = InteropMethods.RecordGetContentNumber(handle);
                        break;
                    case ContentKind.Int32:
                        content = (int)InteropMethods.RecordGetContentInteger(handle);
                        break;
                    case ContentKind.Int64:
                        content = InteropMethods.RecordGetContentInteger(handle);
                        break;
                    case ContentKind.Boolean:
                        content = InteropMethods.RecordGetContentInteger(handle) != 0;
                        break;
                    default:
                        content = InteropMethods.RecordGetContentText(handle);
                        break;
                }
                GC.KeepAlive(this);
                return content;
            }
        }

        public RecordCollection SubRecords
        {
            get
            {
                InstanceData records;
                InteropMethods.RecordGetSubRecords(Handle, out records);
                GC.KeepAlive(this);
                return Conversion.GetObject<RecordCollection>(records);
            }
        }

        private static IntPtr Create(string key, Type contentType, RecordUsageConstants usage, bool shared,
            object content, string annotation)
        {
            NativeBootstrap.Ensure();
            return CreateCore(key, contentType, usage, shared, content, annotation);
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static IntPtr CreateCore(string key, Type contentType, RecordUsageConstants usage, bool shared,
            object content, string annotation)
        {
            ContentType type = TypeCode(contentType);
            NativeObject nativeContent = content as NativeObject;
            IntPtr contentObject = nativeContent != null ? nativeContent.Handle : IntPtr.Zero;
            string text = null;
            double number = 0;
            long integer = 0;
            ContentKind kind = KindOf(content, ref text, ref number, ref integer);
            InstanceData data;
            InteropMethods.RecordCreate(key, (int)type, (int)usage, shared, (int)kind, contentObject, text, number,
                integer, annotation, out data);
            GC.KeepAlive(nativeContent);
            return InteropMethods.AdoptInstance(ref data);
        }

        private static ContentKind KindOf(object content, ref string text, ref double number, ref long integer)
        {
            if (content == null)
            {
                return ContentKind.None;
            }
            if (content is NativeObject)
            {
                return ContentKind.Object;
            }
            if (content is string)
            {
                text = (string)content;
                return ContentKind.String;
            }
            if (content is bool)
            {
                integer = (bool)content ? 1 : 0;
                return ContentKind.Boolean;
            }
            if (content is double || content is float)
            {
                number = Convert.ToDouble(content);
                return ContentKind.Double;
            }
            if (content is int || content is short || content is sbyte || content is byte || content is ushort ||
                content is Enum)
            {
                integer = Convert.ToInt64(content);
                return ContentKind.Int32;
            }
            if (content is long || content is uint || content is ulong)
            {
                integer = Convert.ToInt64(content);
                return ContentKind.Int64;
            }
            throw new ArgumentException("A record cannot hold content of type " + content.GetType().FullName, "content");
        }

        private static ContentType TypeCode(Type type)
        {
            if (type == null)
            {
                return ContentType.FromContent;
            }
            if (type == typeof(string))
            {
                return ContentType.String;
            }
            if (type == typeof(bool))
            {
                return ContentType.Boolean;
            }
            if (type == typeof(double) || type == typeof(float))
            {
                return ContentType.Double;
            }
            if (type == typeof(int) || type == typeof(short) || type == typeof(sbyte) || type == typeof(byte) ||
                type == typeof(ushort) || type.IsEnum)
            {
                return ContentType.Int32;
            }
            if (type == typeof(long) || type == typeof(uint) || type == typeof(ulong))
            {
                return ContentType.Int64;
            }
            if (typeof(IGraphic).IsAssignableFrom(type))
            {
                return ContentType.Graphic;
            }
            if (typeof(Record).IsAssignableFrom(type))
            {
                return ContentType.Record;
            }
            if (typeof(ITool).IsAssignableFrom(type))
            {
                return ContentType.Tool;
            }
            if (typeof(IRunStatus).IsAssignableFrom(type))
            {
                return ContentType.RunStatus;
            }
            if (type == typeof(object) || typeof(NativeObject).IsAssignableFrom(type))
            {
                return ContentType.Object;
            }
            throw new ArgumentException("A record cannot describe content of type " + type.FullName, "contentType");
        }
    }

    // The native child records of a record, in order.
    public class RecordCollection : NativeObject, IEnumerable<Record>
    {
        protected internal RecordCollection(IntPtr ownedHandle) : base(ownedHandle)
        {
        }

        public int Count
        {
            get
            {
                int count = InteropMethods.RecordCollectionGetCount(Handle);
                GC.KeepAlive(this);
                return count;
            }
        }

        public Record this[int index]
        {
            get
            {
                InstanceData record;
                InteropMethods.RecordCollectionGetItem(Handle, index, out record);
                GC.KeepAlive(this);
                return Conversion.GetObject<Record>(record);
            }
        }

        // Adds the native record itself (not a copy).
        public void Add(Record record)
        {
            if (record == null)
            {
                throw new ArgumentNullException("record");
            }
            InteropMethods.RecordCollectionAdd(Handle, record.Handle);
            GC.KeepAlive(this);
            GC.KeepAlive(record);
        }

        public IEnumerator<Record> GetEnumerator()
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
