using System;
using System.Collections.Generic;

namespace Zorvex.Plix.Interop
{
    // The wrapper of each script host (a native std::weak_ptr<IObject>*) that this thread
    // has read, so that a script's block and what it reads through it are wrapped once per
    // script object instead of on every read. Each thread keeps its own: the run path takes
    // no lock. An entry is used only while the native side confirms that the host still
    // refers to the wrapped object; the native side drops the references of a host's
    // wrappers when the host's script object goes.
    internal static class HostCache
    {
        private sealed class Entry
        {
            public IntPtr Host;
            public NativeObject Wrapper;
            public InstanceData Data;
        }

        [ThreadStatic]
        private static Entry last;

        [ThreadStatic]
        private static Dictionary<IntPtr, Entry> entries;

        [ThreadStatic]
        private static int pruneAt;

        internal static InstanceData Wrap(IntPtr host)
        {
            if (host == IntPtr.Zero)
            {
                return new InstanceData();
            }
            Entry entry = last;
            if (entry == null || entry.Host != host)
            {
                entry = null;
                if (entries != null)
                {
                    entries.TryGetValue(host, out entry);
                }
            }
            if (entry != null)
            {
                IntPtr handle = entry.Wrapper.RawHandle;
                if (handle != IntPtr.Zero && InteropMethods.WeakHostHolds(host, handle))
                {
                    last = entry;
                    return entry.Data;
                }
                Forget(entry);
            }
            InstanceData data;
            InteropMethods.WrapWeakInstanceNative(host, out data);
            if (data.IsNull)
            {
                return data;
            }
            NativeObject wrapper = Conversion.Adopt(data);
            wrapper.TieTo(host);
            entry = new Entry { Host = host, Wrapper = wrapper, Data = data.AsCached(wrapper.RawHandle) };
            Add(entry);
            return entry.Data;
        }

        // The cached wrapper a value of Wrap stands for; null when this thread has none.
        internal static NativeObject Find(InstanceData data)
        {
            Entry entry = last;
            if (entry != null && entry.Data.Instance == data.Instance && entry.Wrapper.RawHandle == data.Instance)
            {
                return entry.Wrapper;
            }
            if (entries != null)
            {
                foreach (Entry candidate in entries.Values)
                {
                    if (candidate.Data.Instance == data.Instance && candidate.Wrapper.RawHandle == data.Instance)
                    {
                        return candidate.Wrapper;
                    }
                }
            }
            return null;
        }

        private static void Add(Entry entry)
        {
            if (entries == null)
            {
                entries = new Dictionary<IntPtr, Entry>();
                pruneAt = 16;
            }
            if (entries.Count >= pruneAt)
            {
                Prune();
            }
            entries[entry.Host] = entry;
            last = entry;
        }

        private static void Forget(Entry entry)
        {
            if (entries != null)
            {
                entries.Remove(entry.Host);
            }
            if (last == entry)
            {
                last = null;
            }
        }

        // Drops the entries whose host has gone; what they held goes with the collector.
        private static void Prune()
        {
            List<Entry> dead = new List<Entry>();
            foreach (Entry entry in entries.Values)
            {
                IntPtr handle = entry.Wrapper.RawHandle;
                if (handle == IntPtr.Zero || !InteropMethods.WeakHostHolds(entry.Host, handle))
                {
                    dead.Add(entry);
                }
            }
            foreach (Entry entry in dead)
            {
                Forget(entry);
            }
            pruneAt = Math.Max(16, 2 * entries.Count);
        }
    }
}
