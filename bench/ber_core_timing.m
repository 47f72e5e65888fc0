% Times the campaign core against bare calls of the module, in one session
% so that the ratios compare like with like on a shared machine:
%   - one worker, 5 taps (S = 16), blocks of 1000, a fixed h at 12 dB:
%     qarsim_ber's time per bit against a loop of qarsim calls on ready
%     blocks of the same size and channel, per detector;
%   - a fading channel, fD*T = 0.005, three interpolated snapshots, hard
%     decisions: against qarsim's time-variant call on ready blocks with
%     the snapshots;
%   - 'bits' (QARSIM_TIMING_LONG_BITS, default 1e10) hard decisions on all
%     cores: the time, and the peak memory above the session's.
% After a CMake build in build/:
%   octave-cli --norc bench/ber_core_timing.m
% QARSIM_TIMING_BITS: bits per timed campaign (default 2e7).

root = fileparts(fileparts(mfilename('fullpath')));
addpath(fullfile(root, 'build', 'octave'));
bits = 2e7;
if ~isempty(getenv('QARSIM_TIMING_BITS'))
  bits = str2double(getenv('QARSIM_TIMING_BITS'));
end
longBits = 1e10;
if ~isempty(getenv('QARSIM_TIMING_LONG_BITS'))
  longBits = str2double(getenv('QARSIM_TIMING_LONG_BITS'));
end
setenv('QARSIM_DUMP', '0');
h = complex([0.75 0.45 -0.30 0.20 0.10], [0.20 -0.35 0.25 0.10 -0.05]);
h = h / norm(h);
calls = bits / 1000;

function t = bare_loop(blocks, given, flags, hpoints, calls)
  % calls module calls on the ready blocks, in turn; seconds per call.
  n = numel(blocks);
  t0 = tic;
  for k = 1:calls
    paths = qarsim(blocks{mod(k - 1, n) + 1}, given, [], [], flags, hpoints); %#ok<NASGU>
  end
  t = toc(t0) / calls;
end

fprintf('%-44s %12s %12s %8s\n', 'one worker, S = 16, block 1000', 'campaign', 'bare calls', 'ratio');
names = {'hard Viterbi, fixed h', 'soft-output Viterbi, fixed h', 'Max-Log-MAP, fixed h'};
for d = 0:2
  args = {h, 12, 'detector', d, 'block', 1000, 'min_errors', Inf, 'progress', false, 'workers', 1};
  t0 = tic;
  r = qarsim_ber(args{:}, 'max_bits', bits);
  campaign = toc(t0) / r.bits;
  blocks = cell(1, 50);
  for b = 1:50
    [~, blocks{b}] = qarsim_ber_block(r.settings, 1, b - 1);
  end
  bare = bare_loop(blocks, h, [-1 d 1 0 0], [], calls) / 1000;
  fprintf('%-44s %9.1f ns %9.1f ns %7.2fx\n', names{d + 1}, 1e9 * campaign, 1e9 * bare, campaign / bare);
end
% Fading: the module's time-variant call with the three snapshots given.
args = {[], 12, 'profile', [0 -2 -4 -6 -8], 'doppler', 0.005, 'csi', 'snapshots', 'snapshots', 3, ...
        'detector', 0, 'block', 1000, 'min_errors', Inf, 'progress', false, 'workers', 1};
t0 = tic;
r = qarsim_ber(args{:}, 'max_bits', bits);
campaign = toc(t0) / r.bits;
blocks = cell(1, 50);
givens = cell(1, 50);
for b = 1:50
  [~, blocks{b}, ~, givens{b}] = qarsim_ber_block(r.settings, 1, b - 1);
end
t0 = tic;
for k = 1:calls
  j = mod(k - 1, 50) + 1;
  paths = qarsim(blocks{j}, givens{j}, [], [], [-1 0 1 0 0]); %#ok<NASGU>
end
bare = toc(t0) / calls / 1000;
fprintf('%-44s %9.1f ns %9.1f ns %7.2fx\n', 'fading fD*T 0.005, 3 interpolated snapshots', 1e9 * campaign, ...
        1e9 * bare, campaign / bare);

% A long campaign on all cores, and its memory.
status = fileread('/proc/self/status');
before = sscanf(status(strfind(status, 'VmRSS:') + 6:end), '%d', 1);
t0 = tic;
r = qarsim_ber(h, 12, 'detector', 0, 'block', 1000, 'min_errors', Inf, 'max_bits', longBits, ...
               'progress', false, 'workers', 0);
seconds = toc(t0);
status = fileread('/proc/self/status');
peak = sscanf(status(strfind(status, 'VmHWM:') + 6:end), '%d', 1);
fprintf('%g bits, hard, S = 16, all %d cores: %.1f s (%.3f ns per bit), peak memory %.1f MB above the session\n', ...
        r.bits, nproc(), seconds, 1e9 * seconds / r.bits, (peak - before) / 1024);
