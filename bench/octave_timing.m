function rows = octave_timing(variant, module_dir, bench_binary)
  % OCTAVE_TIMING  Whole calls of the built module timed in one Octave run,
  % each figure a ratio of two measurements of this run (the machine is
  % shared and noisy; absolute times are shown for orientation only).
  %
  % From the repository root, after building:
  %
  %   octave-cli --norc -q --eval "addpath('bench'); octave_timing();" > /dev/null
  %   octave-cli --norc -q --eval "addpath('bench'); octave_timing('avx2');" > /dev/null
  %
  % The table goes to stderr. Standard output receives the Max-Log-MAP
  % dump of one row and must go to /dev/null (or a file): the dump row
  % compares the dump with printing the same bytes to the same place.
  %
  % variant       the kernel variant of the module's calls: "generic",
  %               "avx2" or "avx512", set as QARSIM_KERNEL for every call
  %               (a variant the CPU lacks falls back to the best it has);
  %               empty or omitted: the module's own choice
  % module_dir    folder of qarsim.mex (default build/octave)
  % bench_binary  the Google Benchmark binary (default build/qarsim_bench);
  %               the yardstick rows' yardstick is its BM_YardstickAvx2Viterbi,
  %               a plain AVX2 hard-decision Viterbi with its metrics in
  %               registers on the same kind of data, run from here so that
  %               both sides are measured in this run. Without the binary
  %               that row shows the module's figure only.
  %
  % The empty MEX (bench/empty_mex.c: the floor of a call with the same
  % arguments) and the print MEX (bench/print_bytes_mex.c) are built here
  % with mkoctfile --mex into a temporary folder.
  %
  % rows: one struct per line of the table (what, measured, ratio, target).

  here = fileparts(mfilename("fullpath"));
  if nargin < 1
    variant = "";
  end
  if nargin < 2 || isempty(module_dir)
    module_dir = fullfile(here, "..", "build", "octave");
  end
  if nargin < 3 || isempty(bench_binary)
    bench_binary = fullfile(here, "..", "build", "qarsim_bench");
  end
  addpath(module_dir);
  work = tempname();
  mkdir(work);
  had_dump = getenv("QARSIM_DUMP");
  had_kernel = getenv("QARSIM_KERNEL");
  restore = onCleanup(@() finish(work, had_dump, had_kernel));
  if isempty(variant)
    unsetenv("QARSIM_KERNEL");
  else
    setenv("QARSIM_KERNEL", variant);
  end
  build_mex(here, work, "empty_mex");
  build_mex(here, work, "print_bytes_mex");
  addpath(work);
  unsetenv("QARSIM_DUMP");

  % Rows are measured in an order of their own (memory first, see
  % extra_memory_mb) and printed in the order of this list.
  order = {"yardstick4", "yardstick8", "yardstick16", "yardstick64", "yardstick256", "soft16", "soft64", ...
           "map16", "map64", "maptails16", "maptails64", "dump", "timevariant16", "timevariant64", ...
           "tvsoft16", "tvsoft64", "tvmap16", "tvmap64", "generic64", "burst0", "burst1", "long", ...
           "memoryhard", "memorysoft"};
  rows = struct("key", {}, "what", {}, "measured", {}, "ratio", {}, "target", {});

  % --- Extra memory of a call: peak resident size above the size before.
  [y, h] = block(9, 1e5, 11);
  hard_mb = extra_memory_mb(@() call2(y, h, [-1 0]));
  soft_mb = extra_memory_mb(@() call2(y, h, [-1 1]));
  S = 256; n = 1e5;
  soft_budget = (8.25 * S * n) / 2^20 + 64;
  rows(end + 1) = row("memoryhard", "extra memory of a hard call, S = 256, n = 1e5 (ratio to 64 MB)", ...
                      sprintf("%.0f MB", hard_mb), hard_mb / 64, "<= 1 (64 MB)");
  rows(end + 1) = row("memorysoft", "extra memory of a soft-output call, same (ratio to 8.25 S n + 64 MB)", ...
                      sprintf("%.0f MB", soft_mb), soft_mb / soft_budget, sprintf("<= 1 (%.0f MB)", soft_budget));

  % --- Hard decisions against the yardstick, S = 4, 8, 16, 64 and 256,
  % n = 1e5; the soft detectors and the time-variant call at S = 16 and 64.
  n = 1e5;
  yard = yardstick_ns(bench_binary);
  for taps = [3 4 5 7 9]
    S = 2 ^ (taps - 1);
    [y, h, snapshots] = block(taps, n, taps);
    t_hard = best_time(@() call2(y, h, [-1 0]), 7);
    ns = 1e9 * t_hard / (S * n);
    key = sprintf("s%d", S);
    target = "<= 1.2";
    if S < 16
      target = "<= 1.5";
    end
    if isfield(yard, key)
      rows(end + 1) = row(["yardstick" key(2:end)], ...
                          sprintf("hard Viterbi call vs AVX2 yardstick, S = %d, n = 1e5", S), ...
                          sprintf("%.2f vs %.2f ns per state x sample", ns, yard.(key)), ns / yard.(key), target);
    else
      rows(end + 1) = row(["yardstick" key(2:end)], ...
                          sprintf("hard Viterbi call, S = %d, n = 1e5 (no yardstick binary)", S), ...
                          sprintf("%.2f ns per state x sample", ns), NaN, [target " x yardstick"]);
    end
    if S != 16 && S != 64
      continue;
    end
    % Each detector is timed alternately with the hard call, so that both
    % sides of a ratio see the same minutes of the machine's load.
    [t_soft, t_hard_s] = best_pair(@() call2(y, h, [-1 1]), @() call2(y, h, [-1 0]), 9);
    rows(end + 1) = row(["soft" key(2:end)], sprintf("soft-output vs hard Viterbi, S = %d, n = 1e5", S), ...
                        sprintf("%.1f vs %.1f ms", 1e3 * t_soft, 1e3 * t_hard_s), t_soft / t_hard_s, "<= 2");
    [t_map, t_hard_m] = best_pair(@() call2_without_dump(y, h, [-1 2]), @() call2(y, h, [-1 0]), 5);
    rows(end + 1) = row(["map" key(2:end)], sprintf("Max-Log-MAP (QARSIM_DUMP=0) vs hard, S = %d, n = 1e5", S), ...
                        sprintf("%.1f vs %.1f ms", 1e3 * t_map, 1e3 * t_hard_m), t_map / t_hard_m, "<= 3");
    [t_tv, t_hard_t] = best_pair(@() call2(y, snapshots, [-1 0]), @() call2(y, h, [-1 0]), 9);
    rows(end + 1) = row(["timevariant" key(2:end)], ...
                        sprintf("time-variant (3 snapshots interpolated) vs time-invariant, hard, S = %d", S), ...
                        sprintf("%.1f vs %.1f ms", 1e3 * t_tv, 1e3 * t_hard_t), t_tv / t_hard_t, "<= 2");
    [t_tvs, t_soft_t] = best_pair(@() call2(y, snapshots, [-1 1]), @() call2(y, h, [-1 1]), 7);
    rows(end + 1) = row(["tvsoft" key(2:end)], ...
                        sprintf("time-variant (3 snapshots interpolated) vs time-invariant, soft-output, S = %d", S), ...
                        sprintf("%.1f vs %.1f ms", 1e3 * t_tvs, 1e3 * t_soft_t), t_tvs / t_soft_t, "<= 2");
    [t_tvm, t_map_t] = best_pair(@() call2_without_dump(y, snapshots, [-1 2]), ...
                                 @() call2_without_dump(y, h, [-1 2]), 5);
    rows(end + 1) = row(["tvmap" key(2:end)], ...
                        sprintf("time-variant (3 snapshots interpolated) vs time-invariant, Max-Log-MAP, S = %d", S), ...
                        sprintf("%.1f vs %.1f ms", 1e3 * t_tvm, 1e3 * t_map_t), t_tvm / t_map_t, "<= 2");
    % Four known symbols at each end: the boundary conditions then apply.
    tail = ones(1, 4);
    [t_tails, t_map_n] = best_pair(@() call4_without_dump(y, h, tail, tail, [-1 2]), ...
                                   @() call2_without_dump(y, h, [-1 2]), 5);
    rows(end + 1) = row(["maptails" key(2:end)], ...
                        sprintf("Max-Log-MAP with 4 known tail symbols at each end vs without, S = %d", S), ...
                        sprintf("%.1f vs %.1f ms", 1e3 * t_tails, 1e3 * t_map_n), t_tails / t_map_n, "<= 1.2");
    if S == 64
      % The generic kernel against the variant of this run.
      kernel = getenv("QARSIM_KERNEL");
      [t_generic, t_hard_g] = best_pair(@() call2_with_kernel(y, h, [-1 0], "generic", kernel), ...
                                        @() call2(y, h, [-1 0]), 5);
      rows(end + 1) = row("generic64", "generic kernel vs this run's variant, hard, S = 64", ...
                          sprintf("%.1f vs %.1f ms", 1e3 * t_generic, 1e3 * t_hard_g), t_generic / t_hard_g, ...
                          "report");
    end
  end

  % --- The dump against printing its bytes, S = 16, n = 2e4.
  [y, h] = block(5, 2e4, 21);
  text = evalc("call2(y, h, [-1 2]);");
  bytes = uint8(text);
  numbers = 4 * 16 * 2e4;
  t_on = best_time(@() call2(y, h, [-1 2]), 5);
  setenv("QARSIM_DUMP", "0");
  t_off = best_time(@() call2(y, h, [-1 2]), 5);
  unsetenv("QARSIM_DUMP");
  t_print = best_time(@() print_bytes_mex(bytes), 5);
  rows(end + 1) = row("dump", "the dump's cost vs printing the same bytes, S = 16, n = 2e4", ...
                      sprintf("%.2f vs %.2f ns per number (%.1f MB)", 1e9 * (t_on - t_off) / numbers, ...
                              1e9 * t_print / numbers, numel(bytes) / 2^20), ...
                      (t_on - t_off) / t_print, "<= 5");

  % --- A 148-sample burst over 5 taps against the empty MEX.
  [y, h] = block(5, 148, 148);
  calls = 2000;
  t_empty = best_time(@() repeat(@() empty2(y, h), calls), 7) / calls;
  for detector = [0 1]
    t_call = best_time(@() repeat(@() call2(y, h, [-1 detector]), calls), 7) / calls;
    names = {"hard", "soft-output"};
    targets = {"<= 2", "<= 2.5"};
    rows(end + 1) = row(sprintf("burst%d", detector), sprintf("148-sample 5-tap call vs empty MEX, %s", names{detector + 1}), ...
                        sprintf("%.1f vs %.1f us", 1e6 * t_call, 1e6 * t_empty), t_call / t_empty, ...
                        targets{detector + 1});
  end

  % --- Time per sample at n = 1e6 against n = 1e4, S = 64, hard.
  [y, h] = block(7, 1e6, 64);
  y4 = y(1:1e4);
  t_small = best_time(@() repeat(@() call2(y4, h, [-1 0]), 20), 5) / 20;
  t_large = best_time(@() call2(y, h, [-1 0]), 3);
  rows(end + 1) = row("long", "time per sample, n = 1e6 vs n = 1e4, S = 64, hard", ...
                      sprintf("%.2f vs %.2f ns per state x sample", 1e9 * t_large / (64 * 1e6), ...
                              1e9 * t_small / (64 * 1e4)), (t_large / 1e6) / (t_small / 1e4), "<= 1.3");

  [~, place] = ismember({rows.key}, order);
  [~, sorted] = sort(place);
  rows = rows(sorted);
  print_table(rows, variant);
end

function r = row(key, what, measured, ratio, target)
  r = struct("key", key, "what", what, "measured", measured, "ratio", ratio, "target", target);
end

function print_table(rows, variant)
  if isempty(variant)
    variant = "the module's choice";
  end
  fprintf(stderr, "\nkernel variant: %s\n", variant);
  fprintf(stderr, "\n| what | measured | ratio | target |\n|---|---|---|---|\n");
  for k = 1:numel(rows)
    if isnan(rows(k).ratio)
      ratio = "-";
    else
      ratio = sprintf("%.2f", rows(k).ratio);
    end
    fprintf(stderr, "| %s | %s | %s | %s |\n", rows(k).what, rows(k).measured, ratio, rows(k).target);
  end
  fprintf(stderr, "\n");
end

function [y, h, snapshots] = block(taps, n, seed)
  % Random bits -1/+1 over a random time-invariant channel with noise; and
  % three snapshots of a drifting channel for the time-variant calls.
  rand("seed", seed);
  randn("seed", seed);
  h = complex(randn(1, taps), randn(1, taps)) / sqrt(2 * taps);
  h(1) = h(1) + 1;
  s = 2 * (rand(1, n) > 0.5) - 1;
  y = filter(h, 1, s) + 0.3 * complex(randn(1, n), randn(1, n));
  snapshots = [h.' (0.9 * h.' + 0.05i) (1.1 * h.' - 0.03)];
end

function call2(y, h, flags)
  [p, s] = qarsim(y, h, [], [], flags);
end

function call2_with_kernel(y, h, flags, kernel, restore)
  % One call with QARSIM_KERNEL set to kernel, then set back to restore
  % (empty: unset).
  setenv("QARSIM_KERNEL", kernel);
  [p, s] = qarsim(y, h, [], [], flags);
  if isempty(restore)
    unsetenv("QARSIM_KERNEL");
  else
    setenv("QARSIM_KERNEL", restore);
  end
end

function call2_without_dump(y, h, flags)
  setenv("QARSIM_DUMP", "0");
  [p, s] = qarsim(y, h, [], [], flags);
  unsetenv("QARSIM_DUMP");
end

function call4_without_dump(y, h, init, out, flags)
  setenv("QARSIM_DUMP", "0");
  [p, s] = qarsim(y, h, init, out, flags);
  unsetenv("QARSIM_DUMP");
end

function empty2(y, h)
  [p, s] = empty_mex(y, h, [], [], [-1 0]);
end

function repeat(f, count)
  for k = 1:count
    f();
  end
end

function t = best_time(f, repetitions)
  % The shortest of a few runs: the least disturbed by the machine's load.
  f();
  t = inf;
  for k = 1:repetitions
    start = tic();
    f();
    t = min(t, toc(start));
  end
end

function [ta, tb] = best_pair(fa, fb, repetitions)
  % The shortest of a few runs of each, the two taken in turn (a, b, a, b, ...).
  fa();
  fb();
  ta = inf;
  tb = inf;
  for k = 1:repetitions
    start = tic();
    fa();
    ta = min(ta, toc(start));
    start = tic();
    fb();
    tb = min(tb, toc(start));
  end
end

function mb = extra_memory_mb(f)
  % Peak resident size during f above the resident size before it. The
  % kernel's peak is reset first where it lets us (clear_refs); otherwise
  % the figure is the rise of the process's peak, right only when the call
  % sets a new peak (this row comes first for that reason).
  before = status_kb("VmRSS");
  reset = false;
  fid = fopen("/proc/self/clear_refs", "w");
  if fid >= 0
    reset = fputs(fid, "5") >= 0;
    fclose(fid);
  end
  if ! reset
    before = status_kb("VmHWM");
  end
  f();
  mb = (status_kb("VmHWM") - before) / 1024;
end

function kb = status_kb(field)
  text = fileread("/proc/self/status");
  token = regexp(text, [field ":\\s*(\\d+)\\s*kB"], "tokens", "once");
  kb = str2double(token{1});
end

function yard = yardstick_ns(bench_binary)
  % ns per state x sample of the AVX2 yardstick, from the benchmark binary.
  yard = struct();
  if exist(bench_binary, "file") != 2
    return;
  end
  [status, out] = system(sprintf("\"%s\" --benchmark_filter=BM_YardstickAvx2Viterbi --benchmark_format=json 2>/dev/null", ...
                                 bench_binary));
  if status != 0
    return;
  end
  result = jsondecode(out);
  for k = 1:numel(result.benchmarks)
    b = result.benchmarks(k);
    if iscell(result.benchmarks)
      b = result.benchmarks{k};
    end
    token = regexp(b.name, "states:(\\d+)", "tokens", "once");
    if ! isempty(token) && isfield(b, "per_state_sample")
      yard.(sprintf("s%s", token{1})) = 1e9 * b.per_state_sample;
    end
  end
end

function build_mex(here, work, name)
  source = fullfile(here, [name ".c"]);
  [out, status] = mkoctfile("--mex", "-o", fullfile(work, [name ".mex"]), source);
  if status != 0
    error("octave_timing: cannot build %s: %s", name, out);
  end
end

function finish(work, had_dump, had_kernel)
  if isempty(had_dump)
    unsetenv("QARSIM_DUMP");
  else
    setenv("QARSIM_DUMP", had_dump);
  end
  if isempty(had_kernel)
    unsetenv("QARSIM_KERNEL");
  else
    setenv("QARSIM_KERNEL", had_kernel);
  end
  rmpath(work);
  confirm_recursive_rmdir(false, "local");
  rmdir(work, "s");
end
