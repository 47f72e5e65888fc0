% Speed-up of a BER campaign with the number of threads of the campaign core.
%
% Runs the same campaign (a fixed amount of work: 'min_errors', Inf) with
% 1, 2, 4, 8 and all cores, checks that every run gives the same counts as
% the serial one, and prints seconds, speed-up and efficiency per worker
% count. All runs happen in this one session, one after the other, so the
% ratios compare like with like on a shared machine. Beside them, the
% machine's own ceiling: n processes each running the same job of plain
% cached arithmetic (bench/ber_speedup_work.m), and the throughput they get
% together relative to one.
%
% After a CMake build in build/ (the module in build/octave), or with the
% module of another build folder DIR put on the path first:
%   octave-cli --norc bench/ber_speedup.m
%   octave-cli --norc --eval "addpath('DIR/octave'); run('bench/ber_speedup.m')"
% Environment: QARSIM_SPEEDUP_BITS, bits per point (default 3.5e7: about
% three minutes with one worker on a recent core); QARSIM_SPEEDUP_WORKERS,
% the worker counts (default "1 2 4 8 <cores>").

root = fileparts(fileparts(mfilename('fullpath')));
if exist('qarsim', 'file') ~= 3
  addpath(fullfile(root, 'build', 'octave'));
end
addpath(fullfile(root, 'inst'));
addpath(fullfile(root, 'bench'));
pkg load parallel   % for the machine's ceiling only: n plain arithmetic processes
bitsPerPoint = 3.5e7;
if ~isempty(getenv('QARSIM_SPEEDUP_BITS'))
  bitsPerPoint = str2double(getenv('QARSIM_SPEEDUP_BITS'));
end
counts = unique([1 2 4 8 nproc()]);
if ~isempty(getenv('QARSIM_SPEEDUP_WORKERS'))
  counts = str2num(getenv('QARSIM_SPEEDUP_WORKERS')); %#ok<ST2NM>
end
h = complex([0.75 0.45 -0.30 0.20 0.10], [0.20 -0.35 0.25 0.10 -0.05]);
h = h / norm(h);
args = {h, [4 6 8], 'detector', [0 1 2], 'block', 1000, 'min_errors', Inf, ...
        'max_bits', bitsPerPoint, 'progress', false};
fprintf('campaign: 5-tap complex channel, Eb/N0 4, 6, 8 dB, detectors 0 1 2, %g bits per point\n', ...
        bitsPerPoint);
fprintf('%8s %10s %9s %11s %9s\n', 'workers', 'seconds', 'speed-up', 'efficiency', 'machine');
serial = [];
for n = counts
  t0 = tic;
  r = qarsim_ber(args{:}, 'workers', n);
  t = toc(t0);
  if isempty(serial)
    serial = r;
    t1 = t;
  elseif ~isequal(r.errors, serial.errors) || ~isequal(r.blocks, serial.blocks)
    error('ber_speedup: %d workers counted differently from the first run', n);
  end
  % The machine's ceiling right after, under the same background load.
  t0 = tic;
  parcellfun(1, @ber_speedup_work, {2}, 'VerboseLevel', 0);
  alone = toc(t0);
  t0 = tic;
  parcellfun(n, @ber_speedup_work, num2cell(2 * ones(1, n)), 'VerboseLevel', 0);
  together = toc(t0);
  fprintf('%8d %10.1f %9.2f %10.0f%% %9.2f\n', n, t, t1 / t, 100 * t1 / t / n * counts(1), ...
          n * alone / together);
  fflush(stdout);
end
fprintf('bit errors per point and detector (the same in every run):\n');
disp(serial.errors);
