#pragma once

// C# entry points of the bridge tests; every one takes an InteropTests.Args block.
namespace InteropTest {

// SetNumber's offset 48 is the place of `number` in Args: 24 bytes of InstanceData and three
// 8-byte pointers, so a field added before it moves it. AssignText takes 0 to 7 as index into
// Texts, 7 being null. AddRecords needs a first child with graphic content and adds seven
// siblings, so one child beforehand gives 8; the nested "child" is not counted. WeakAfterRelease
// packs two facts into one number: two tools and a weak value give 21. MakeGarbage is not inlined,
// so that no wrapper stays reachable from Release's frame during collection.
inline const char* const BridgeSource = R"cs(#r "Zorvex.Optira.Core.Net.dll"
#r "Zorvex.Optira.Framework.Net.dll"
#r "Zorvex.Optira.Startup.Net.dll"
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;
using Zorvex.Optira;
using Zorvex.Optira.Framework;
using Zorvex.Plix.Interop;

namespace InteropTests
{
    [StructLayout(LayoutKind.Sequential)]
    public struct Args
    {
        public InstanceData data;
        public IntPtr weak;
        public IntPtr text;
        public IntPtr error;
        public long number;
    }

    public static class Entry
    {
        private static readonly string[] Texts = {
            "plain", "Größe ✓ 測試", "emoji 😀 end", "", "a\0b", "lone \uD800 high", "lone \uDC00 low", null
        };

        private static int Guard(IntPtr arg, Func<Args, int> body)
        {
            Args args = (Args)Marshal.PtrToStructure(arg, typeof(Args));
            try
            {
                return body(args);
            }
            catch (Exception ex)
            {
                InteropMethods.AssignNativeString(args.error, ex.GetType().FullName + ": " + ex.Message);
                return -1;
            }
        }

        private static void SetNumber(IntPtr arg, long value)
        {
            Marshal.WriteInt64(arg, 48, value);
        }

        public static int StructSize(IntPtr arg, int len)
        {
            return Marshal.SizeOf(typeof(InstanceData));
        }

        public static int AssignText(IntPtr arg, int len)
        {
            return Guard(arg, a => { InteropMethods.AssignNativeString(a.text, Texts[a.number]); return 0; });
        }

        public static int AssignToNull(IntPtr arg, int len)
        {
            return Guard(arg, a => { InteropMethods.AssignNativeString(IntPtr.Zero, "x"); return 0; });
        }

        // The tool's name back as UTF-8, and its length in UTF-16 units.
        public static int ReadToolName(IntPtr arg, int len)
        {
            return Guard(arg, a => {
                ITool tool = Conversion.GetObject<ITool>(a.data);
                string name = tool.Name;
                InteropMethods.AssignNativeString(a.text, name);
                SetNumber(arg, name.Length);
                return 0;
            });
        }

        public static int DescribeWeak(IntPtr arg, int len)
        {
            return Guard(arg, a => {
                InstanceData data = InteropMethods.WrapWeakInstance(a.weak);
                NativeObject target = Conversion.GetObject<NativeObject>(data);
                InteropMethods.AssignNativeString(a.text, target == null ? "null" : data.TypeTag + " " + target);
                return 0;
            });
        }

        // Runs every enabled tool of the block and lists name, enabled, result and message.
        public static int RunTools(IntPtr arg, int len)
        {
            return Guard(arg, a => {
                ToolBlock block = Conversion.GetObject<ToolBlock>(InteropMethods.WrapWeakInstance(a.weak));
                StringBuilder text = new StringBuilder();
                text.Append(block.Tools.Count);
                foreach (ITool tool in block.Tools)
                {
                    if (tool.Enabled)
                    {
                        tool.Run();
                    }
                    IRunStatus status = tool.RunStatus;
                    text.Append("|" + tool.Name + ":" + tool.Enabled + ":" + status.Result + ":" + status.Message);
                }
                text.Append("|abort=" + block.AbortRunOnToolFailure);
                InteropMethods.AssignNativeString(a.text, text.ToString());
                return 0;
            });
        }

        // Wrappers of one tool are equal: two made from separate values, and the one kept by
        // the collection that a host's block gives out, which later reads give again.
        public static int SameTool(IntPtr arg, int len)
        {
            return Guard(arg, a => {
                ToolBlock block = Conversion.GetObject<ToolBlock>(InteropMethods.WrapWeakInstance(a.weak));
                Tool first = (Tool)block.Tools[0];
                Tool again = (Tool)block.Tools[0];
                Tool second = (Tool)block.Tools[1];
                ToolBlock separate = Conversion.GetObject<ToolBlock>(a.data);
                Tool other = (Tool)separate.Tools[0];
                return (ReferenceEquals(first, again) && !ReferenceEquals(first, other) && first.Equals(other) &&
                    !first.Equals(second) && first.GetHashCode() == other.GetHashCode() &&
                    ReferenceEquals(block, Conversion.GetObject<ToolBlock>(InteropMethods.WrapWeakInstance(a.weak))) &&
                    ReferenceEquals(block.Tools, block.Tools)) ? 1 : 0;
            });
        }

        // Builds records of every content kind below the given record.
        public static int AddRecords(IntPtr arg, int len)
        {
            return Guard(arg, a => {
                Record baseRecord = Conversion.GetObject<Record>(a.data);
                IGraphic graphic = (IGraphic)baseRecord.SubRecords[0].Content;
                RecordCollection children = baseRecord.SubRecords;
                children.Add(new Record("text", typeof(string), RecordUsageConstants.Result, true, "Größe ✓", "a-text"));
                children.Add(new Record("number", typeof(double), RecordUsageConstants.Diagnostic, false, 2.5, "a-number"));
                children.Add(new Record("converted", typeof(double), RecordUsageConstants.Input, false, 7, "to-double"));
                children.Add(new Record("count", typeof(int), RecordUsageConstants.Configuration, false, 42, "a-count"));
                children.Add(new Record("flag", typeof(bool), RecordUsageConstants.Result, false, true, "a-flag"));
                children.Add(new Record("empty", null, RecordUsageConstants.Result, false, null, "nothing"));
                Record graphicRecord = new Record("graphic", graphic.GetType(), RecordUsageConstants.Result, false,
                    graphic, "a-graphic");
                graphicRecord.SubRecords.Add(new Record("child", typeof(string), RecordUsageConstants.Result, false,
                    "c", "inner"));
                children.Add(graphicRecord);
                baseRecord.Annotation = "annotated ✓";
                children[0].RecordKey = "SourceRenamed";

                List<string> keys = new List<string>();
                foreach (Record child in baseRecord.SubRecords)
                {
                    keys.Add(child.RecordKey);
                }
                InteropMethods.AssignNativeString(a.text, string.Join(",", keys));
                SetNumber(arg, baseRecord.SubRecords.Count);
                return 0;
            });
        }

        // key=content:type:usage:shared:annotation for every child record.
        public static int ReadContents(IntPtr arg, int len)
        {
            return Guard(arg, a => {
                Record baseRecord = Conversion.GetObject<Record>(a.data);
                List<string> parts = new List<string>();
                foreach (Record child in baseRecord.SubRecords)
                {
                    object content = child.Content;
                    string text = content == null ? "null" :
                        content is IGraphic ? ((IGraphic)content).GraphicText : Convert.ToString(content,
                            System.Globalization.CultureInfo.InvariantCulture);
                    parts.Add(child.RecordKey + "=" + text + ":" + (content == null ? "-" : content.GetType().Name) +
                        ":" + child.Usage + ":" + child.ContentShared + ":" + child.Annotation);
                }
                InteropMethods.AssignNativeString(a.text, string.Join(";", parts));
                return 0;
            });
        }

        // Each case ends in an exception that Guard reports.
        public static int Fail(IntPtr arg, int len)
        {
            return Guard(arg, a => {
                switch (a.number)
                {
                    case 0:
                    {
                        ToolBlock block = Conversion.GetObject<ToolBlock>(InteropMethods.WrapWeakInstance(a.weak));
                        return block.Tools[99] == null ? 2 : 3;
                    }
                    case 1:
                    {
                        ToolBlock block = Conversion.GetObject<ToolBlock>(InteropMethods.WrapWeakInstance(a.weak));
                        return block.AbortRunOnToolFailure ? 2 : 3;
                    }
                    case 2:
                    {
                        Record record = Conversion.GetObject<Record>(a.data);
                        new Record("bad", typeof(IGraphic), RecordUsageConstants.Result, false, record, "");
                        return 2;
                    }
                    case 3:
                    {
                        Conversion.GetObject<Record>(a.data).Dispose();
                        Conversion.GetObject<Record>(a.data);
                        return 2;
                    }
                    case 4:
                    {
                        Record record = Conversion.GetObject<Record>(a.data);
                        record.Dispose();
                        return record.RecordKey == null ? 2 : 3;
                    }
                    case 5:
                    {
                        ToolBlock block = Conversion.GetObject<ToolBlock>(InteropMethods.WrapWeakInstance(a.weak));
                        ((Tool)block.Tools[0]).Run();
                        return block.Name == null ? 2 : 3;
                    }
                    default:
                        return 2;
                }
            });
        }

        // A wrong target type is refused before the value is used; the value stays good.
        public static int WrongType(IntPtr arg, int len)
        {
            return Guard(arg, a => {
                string seen;
                try
                {
                    Conversion.GetObject<ToolBlock>(a.data);
                    seen = "no exception";
                }
                catch (InvalidCastException)
                {
                    seen = "InvalidCastException";
                }
                InteropMethods.AssignNativeString(a.text, seen + " then " + Conversion.GetObject<Record>(a.data).RecordKey);
                return 0;
            });
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void MakeGarbage(InstanceData data, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                Conversion.GetObject<Record>(data);
            }
        }

        // number 0: dispose the wrapper; otherwise leave `number` wrappers to the collector.
        public static int Release(IntPtr arg, int len)
        {
            return Guard(arg, a => {
                if (a.number == 0)
                {
                    Conversion.GetObject<Record>(a.data).Dispose();
                    return 0;
                }
                MakeGarbage(a.data, (int)a.number);
                for (int i = 0; i < 3; ++i)
                {
                    GC.Collect();
                    GC.WaitForPendingFinalizers();
                }
                return 0;
            });
        }

        public static int StartupTwice(IntPtr arg, int len)
        {
            return Guard(arg, a => {
                Startup.Initialize();
                Startup.Initialize();
                return Conversion.WrapperTypeOf(InstanceTypeTag.ToolBlock) == typeof(ToolBlock) ? 1 : 0;
            });
        }

        // A weak wrapper of the block outlives the block's last strong reference (the value in data).
        public static int WeakAfterRelease(IntPtr arg, int len)
        {
            return Guard(arg, a => {
                InstanceData weakData = InteropMethods.WrapWeakInstance(a.weak);
                ToolBlock weakBlock = Conversion.GetObject<ToolBlock>(weakData);
                int before = weakBlock.Tools.Count;
                Conversion.GetObject<ToolBlock>(a.data).Dispose();
                SetNumber(arg, before * 10 + (weakData.IsWeak ? 1 : 0));
                return weakBlock.Tools.Count;
            });
        }

        // Total length of the tools' names, read `number` times over.
        public static int CountNames(IntPtr arg, int len)
        {
            return Guard(arg, a => {
                int total = 0;
                for (int i = 0; i < (int)a.number; ++i)
                {
                    ToolBlock block = Conversion.GetObject<ToolBlock>(InteropMethods.WrapWeakInstance(a.weak));
                    foreach (ITool tool in block.Tools)
                    {
                        total += tool.Name.Length;
                    }
                }
                return total;
            });
        }
    }
}
)cs";

} // namespace InteropTest
