#!/usr/bin/env python3
"""Splits the samples of a perf profile by the optimisation level of the
compile unit their code comes from (read from the libraries' debug info), and
lists the hottest frames built at -O0.

usage: perf record -o perf.data build/bin/bench_toolblock --benchmark_filter=...
       bench/frames_by_optimisation.py perf.data build/bin/libZorvex.Optira.Core.so.10.0.0 ...
Pass the libraries' real file names (the ones perf names)."""
import bisect, collections, re, subprocess, sys

def units(lib):
    info = subprocess.run(['readelf', '--debug-dump=info', '--dwarf-depth=1', lib],
                          capture_output=True, text=True).stdout
    cus, cur = {}, None
    for line in info.splitlines():
        m = re.search(r'Compilation Unit @ offset (0x[0-9a-f]+|0):', line)
        if m:
            cur = int(m.group(1), 16); cus[cur] = ['?', '?']; continue
        if cur is not None and 'DW_AT_producer' in line:
            opts = re.findall(r' -O[0-3sg]?', line)
            cus[cur][1] = opts[-1].strip() if opts else '-O0'
        if cur is not None and 'DW_AT_name' in line and cus[cur][0] == '?':
            cus[cur][0] = line.split(':')[-1].strip()
    ar = subprocess.run(['readelf', '--debug-dump=aranges', lib], capture_output=True, text=True).stdout
    ranges, cu = [], None
    for line in ar.splitlines():
        m = re.search(r'Offset into .debug_info:\s+(0x[0-9a-f]+)', line)
        if m:
            cu = int(m.group(1), 16); continue
        m = re.match(r'\s+([0-9a-f]{16})\s+([0-9a-f]{16})\s*$', line)
        if m and cu is not None:
            a, l = int(m.group(1), 16), int(m.group(2), 16)
            if l:
                ranges.append((a, a + l, cu))
    ranges.sort()
    syms = {}
    for line in subprocess.run(['nm', '--defined-only', lib], capture_output=True, text=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 3:
            syms.setdefault(parts[2], int(parts[0], 16))
    return cus, ranges, syms

def main():
    data, libs = sys.argv[1], sys.argv[2:]
    tables = {lib.split('/')[-1]: units(lib) for lib in libs}
    out = subprocess.run(['perf', 'script', '-i', data, '-F', 'ip,sym,symoff,dso', '--no-demangle'],
                         capture_output=True, text=True).stdout
    total = 0; by_opt = collections.Counter(); o0 = collections.Counter()
    for line in out.splitlines():
        line = line.strip()
        if not line:
            continue
        total += 1
        m = re.match(r'[0-9a-f]+ (\S+)\+0x([0-9a-f]+) \((.+)\)', line)
        if not m:
            by_opt['other'] += 1; continue
        sym, off, dso = m.group(1), int(m.group(2), 16), m.group(3).split('/')[-1]
        if dso not in tables or sym not in tables[dso][2]:
            by_opt['other'] += 1; continue
        cus, ranges, syms = tables[dso]
        addr = syms[sym] + off
        i = bisect.bisect_right(ranges, (addr, float('inf'), 0)) - 1
        if i >= 0 and ranges[i][0] <= addr < ranges[i][1]:
            name, opt = cus[ranges[i][2]]
            by_opt[opt] += 1
            if opt == '-O0':
                o0[(name.split('/')[-1], sym)] += 1
        else:
            by_opt['no unit'] += 1
    print('samples', total)
    for k, v in by_opt.most_common():
        print(f'  {k:8} {v:7} {100.0 * v / max(total, 1):5.1f}%')
    print('top -O0 frames:')
    for (unit, sym), v in o0.most_common(15):
        d = subprocess.run(['c++filt', sym], capture_output=True, text=True).stdout.strip()
        print(f'  {100.0 * v / total:5.1f}%  {unit}: {d[:150]}')

main()
