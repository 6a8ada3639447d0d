#include <optira/Framework/Implementation/DefaultScriptSource.hpp>

#include <cstring>

namespace Zorvex::Optira::Framework::Implementation {

namespace {

// C# 6. The lines before "#region auto-generated" are the user's; the region
// holds the plumbing and the four entry points that the native side calls.
const char* const kDefaultScriptSource = R"cs(
#r "Zorvex.Optira.Core.Net.dll"
#r "Zorvex.Optira.Framework.Net.dll"
#r "Zorvex.Optira.Startup.Net.dll"
using System;
using System.Runtime.InteropServices;
using Zorvex.Optira;
using Zorvex.Plix.Interop;

namespace UserScript
{
    public partial class Script
    {
        /// <summary>
        /// Called each time the hosting tool block runs.
        /// </summary>
        /// <param name="message">The message of the tool block's run status.</param>
        /// <param name="result">The result of the tool block's run status.</param>
        /// <returns>
        /// True when the tool block is to run its tools itself afterwards, false when not.
        /// </returns>
        public bool Run(ref string message, ref ToolResultConstants result)
        {
            // To stop here in a debugger, build in Debug mode and uncomment these lines:
            // #if DEBUG
            // if (System.Diagnostics.Debugger.IsAttached) System.Diagnostics.Debugger.Break();
            // #endif

            foreach (ITool tool in MyToolBlock.Tools)
            {
                if (!RunTool(tool, ref message, ref result))
                {
                    break;
                }
            }
            return false;
        }

        /// <summary>
        /// Called each time the tool block's last-run record is built.
        /// Initialise or amend the record here.
        /// </summary>
        /// <param name="lastRecord">The tool block's last-run record.</param>
        public void ModifyLastRunRecord(Zorvex.Optira.Record lastRecord)
        {
        }

        /// <summary>
        /// Called once, right after the script object has been created.
        /// Put one-time initialisation here.
        /// </summary>
        public void Initialize()
        {
        }
    }

    #region auto-generated

    public partial class Script
    {
        // A std::weak_ptr<IObject>* that points back at the unmanaged tool block owning this script.
        private IntPtr toolBlockHost_;

        /// <summary>
        /// The tool block that hosts this script. The host reference is installed
        /// and kept alive by the parent tool block.
        /// </summary>
        public Zorvex.Optira.Framework.ToolBlock MyToolBlock
        {
            get
            {
                InstanceData instance = Zorvex.Plix.Interop.InteropMethods.WrapWeakInstance(toolBlockHost_);
                return Zorvex.Plix.Interop.Conversion.GetObject<Zorvex.Optira.Framework.ToolBlock>(instance);
            }
        }

        /// <summary>
        /// Runs one tool when it is enabled and takes over its result and message
        /// when they are worse than the current ones.
        /// </summary>
        /// <returns>False when the tool failed and the tool block aborts on failure, else true.</returns>
        public bool RunTool(ITool tool, ref string message, ref ToolResultConstants result)
        {
            if (tool == null)
            {
                throw new Exception("RunTool tool argument is null.");
            }
            if (!tool.Enabled)
            {
                return true;
            }

            tool.Run();
            IRunStatus status = tool.RunStatus;
            ToolResultConstants toolResult = status.Result;
            bool worse = result != ToolResultConstants.Error &&
                (toolResult == ToolResultConstants.Error || toolResult > result);
            if (worse)
            {
                string text = "Tool \"" + tool.Name;
                switch (toolResult)
                {
                    case ToolResultConstants.Warning:
                        text += "\" warning.";
                        break;
                    case ToolResultConstants.Reject:
                        text += "\" reject.";
                        break;
                    case ToolResultConstants.Error:
                        text += "\" failed.";
                        break;
                }
                string statusMessage = status.Message;
                if (!string.IsNullOrEmpty(statusMessage))
                {
                    text += " " + statusMessage;
                }
                message = text;
                result = toolResult;
                if (result == ToolResultConstants.Error && MyToolBlock.AbortRunOnToolFailure)
                {
                    return false;
                }
            }
            return true;
        }

        /// <summary>
        /// Depth-first search for the record with the given key.
        /// </summary>
        /// <returns>The first record found, or null.</returns>
        public Zorvex.Optira.Record FindRunRecord(
            string recordKey,
            Zorvex.Optira.Record baseRecord)
        {
            if (baseRecord == null)
            {
                return null;
            }
            if (baseRecord.RecordKey == recordKey)
            {
                return baseRecord;
            }
            foreach (Zorvex.Optira.Record subRecord in baseRecord.SubRecords)
            {
                Zorvex.Optira.Record found = FindRunRecord(recordKey, subRecord);
                if (found != null)
                {
                    return found;
                }
            }
            return null;
        }

        /// <summary>
        /// Adds a graphic as a result record below the record with the key parentKey.
        /// </summary>
        /// <returns>False when no record has the key parentKey, else true.</returns>
        public bool AddGraphicToRunRecord(
            Zorvex.Optira.IGraphic childGraphic,
            string childKey,
            string childAnnotation,
            string parentKey,
            Zorvex.Optira.Record baseRecord)
        {
            Zorvex.Optira.Record parentRecord = FindRunRecord(parentKey, baseRecord);
            if (parentRecord == null)
            {
                return false;
            }
            Zorvex.Optira.Record childRecord = new Zorvex.Optira.Record(
                childKey, childGraphic.GetType(), RecordUsageConstants.Result, false, childGraphic, childAnnotation);
            parentRecord.SubRecords.Add(childRecord);
            return true;
        }

        // Only ConstructScriptObject creates script objects.
        private Script(IntPtr toolBlockHost)
        {
            toolBlockHost_ = toolBlockHost;
        }

        // The last script object found on this thread, its handle, and the handle
        // generation it was found in. Handles of this class are made and freed only
        // by ConstructScriptObject and DeleteScriptObject, which move the generation
        // on, so a cached handle never names a reused one.
        [ThreadStatic]
        private static Script lastScript_;
        [ThreadStatic]
        private static IntPtr lastHandle_;
        [ThreadStatic]
        private static int lastGeneration_;
        private static int handleGeneration_;

        private static void NextHandleGeneration()
        {
            System.Threading.Interlocked.Increment(ref handleGeneration_);
        }

        // The script object behind a handle of the native side.
        private static Script FromHandle(IntPtr scriptObjInstanceData)
        {
            int generation = System.Threading.Volatile.Read(ref handleGeneration_);
            Script cached = lastScript_;
            if (cached != null && lastHandle_ == scriptObjInstanceData && lastGeneration_ == generation)
            {
                return cached;
            }
            Script script = GCHandle.FromIntPtr(scriptObjInstanceData).Target as Script;
            if (script == null)
            {
                throw new Exception("Script not compiled and loaded");
            }
            lastScript_ = script;
            lastHandle_ = scriptObjInstanceData;
            lastGeneration_ = generation;
            return script;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct ScriptArgsConstruct
        {
            public IntPtr toolBlockHost;
            public IntPtr scriptObjInstanceData;
            public IntPtr errorInfo;
        }

        // The entry points read their blocks field by field, each field when it is needed.
        public static int ConstructScriptObject(IntPtr arg, int argLength)
        {
            ScriptArgsConstruct args = new ScriptArgsConstruct();
            try
            {
                args.toolBlockHost = InteropMethods.ReadIntPtr(arg, 0);
                args.scriptObjInstanceData = InteropMethods.ReadIntPtr(arg, 8);
                Zorvex.Optira.Startup.Initialize();
                Script script = new Script(args.toolBlockHost);
                NextHandleGeneration();
                GCHandle handle = GCHandle.Alloc(script, GCHandleType.Normal);
                Marshal.WriteIntPtr(args.scriptObjInstanceData, GCHandle.ToIntPtr(handle));
                script.Initialize();
                return 0;
            }
            catch (Exception ex)
            {
                args.errorInfo = InteropMethods.ReadIntPtr(arg, 16);
                Zorvex.Plix.Interop.InteropMethods.AssignNativeString(args.errorInfo, ex.ToString());
                return -1;
            }
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct ScriptArgsDelete
        {
            public IntPtr scriptObjInstanceData;
            public IntPtr errorInfo;
        }

        public static int DeleteScriptObject(IntPtr arg, int argLength)
        {
            ScriptArgsDelete args = new ScriptArgsDelete();
            try
            {
                args.scriptObjInstanceData = InteropMethods.ReadIntPtr(arg, 0);
                GCHandle handle = GCHandle.FromIntPtr(args.scriptObjInstanceData);
                NextHandleGeneration();
                if (lastHandle_ == args.scriptObjInstanceData)
                {
                    lastScript_ = null;
                    lastHandle_ = IntPtr.Zero;
                }
                handle.Free();
                return 0;
            }
            catch (Exception ex)
            {
                args.errorInfo = InteropMethods.ReadIntPtr(arg, 8);
                Zorvex.Plix.Interop.InteropMethods.AssignNativeString(args.errorInfo, ex.ToString());
                return -1;
            }
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct ScriptArgsRun
        {
            public IntPtr scriptObjInstanceData;
            public IntPtr messageStringPointer;
            public IntPtr messageFirstCharPointer;
            public IntPtr toolResultConstant;
            public IntPtr runToolsRetVal;
            public IntPtr errorInfo;
        }

        public static int Run(IntPtr arg, int argLength)
        {
            ScriptArgsRun args = new ScriptArgsRun();
            try
            {
                args.scriptObjInstanceData = InteropMethods.ReadIntPtr(arg, 0);
                args.messageFirstCharPointer = InteropMethods.ReadIntPtr(arg, 16);
                args.toolResultConstant = InteropMethods.ReadIntPtr(arg, 24);
                Script script = FromHandle(args.scriptObjInstanceData);
                string original = InteropMethods.ReadNativeUtf8(args.messageFirstCharPointer);
                string message = original;
                ToolResultConstants result = (ToolResultConstants)InteropMethods.ReadInt32(args.toolResultConstant);
                bool runTools = script.Run(ref message, ref result);
                if (message == null)
                {
                    throw new Exception("The message ref parameter can not be null");
                }
                // The message crosses back only when the script changed it.
                if (!string.Equals(message, original))
                {
                    args.messageStringPointer = InteropMethods.ReadIntPtr(arg, 8);
                    Zorvex.Plix.Interop.InteropMethods.AssignNativeString(args.messageStringPointer, message);
                }
                InteropMethods.WriteInt32(args.toolResultConstant, (int)result);
                args.runToolsRetVal = InteropMethods.ReadIntPtr(arg, 32);
                InteropMethods.WriteInt32(args.runToolsRetVal, runTools ? 1 : 0);
                return 0;
            }
            catch (Exception ex)
            {
                args.errorInfo = InteropMethods.ReadIntPtr(arg, 40);
                Zorvex.Plix.Interop.InteropMethods.AssignNativeString(args.errorInfo, ex.ToString());
                return -1;
            }
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct ScriptArgsModifyLrr
        {
            public IntPtr scriptObjInstanceData;
            public InstanceData lastRunRecord;
            public IntPtr errorInfo;
        }

        public static int ModifyLastRunRecord(IntPtr arg, int argLength)
        {
            ScriptArgsModifyLrr args = new ScriptArgsModifyLrr();
            try
            {
                args.scriptObjInstanceData = InteropMethods.ReadIntPtr(arg, 0);
                args.lastRunRecord = InteropMethods.ReadInstanceData(arg, 8);
                Script script = FromHandle(args.scriptObjInstanceData);
                Zorvex.Optira.Record record = Zorvex.Plix.Interop.Conversion.GetObject<Zorvex.Optira.Record>(
                    args.lastRunRecord);
                script.ModifyLastRunRecord(record);
                return 0;
            }
            catch (Exception ex)
            {
                args.errorInfo = InteropMethods.ReadIntPtr(arg, 32);
                Zorvex.Plix.Interop.InteropMethods.AssignNativeString(args.errorInfo, ex.ToString());
                return -1;
            }
        }
    }
    #endregion
}
)cs";

} // namespace

// Returns the C# text whatever language is asked for, as a new string that the caller may change.
// Other code depends on its wording: the script benchmark replaces the foreach line over
// MyToolBlock.Tools and binds Run and ConstructScriptObject in UserScript.Script by name. The
// order of the fields in the argument structs is a contract with the native callers too;
// ScriptArgsRun is six pointers, 48 bytes on a 64-bit platform. The text starts with a line break
// and must not contain the sequence that closes the raw literal.
std::string GetDefaultScriptSource(ScriptLanguageConstants /*language*/) { return kDefaultScriptSource; }

std::string SpliceUserScript(const std::string& members, const std::string& generatedRegion)
{
    static const char* const kClassOpening = "    public partial class Script\n    {\n";
    const std::string source = kDefaultScriptSource;
    const std::size_t body = source.find(kClassOpening) + std::strlen(kClassOpening);
    const std::string region =
        generatedRegion.empty() ? source.substr(source.find("#region auto-generated")) : generatedRegion;
    return source.substr(0, body) + members + "    }\n\n    " + region;
}

} // namespace Zorvex::Optira::Framework::Implementation
