% A fading campaign in the way a GSM-style engineer sets it up: bursts of
% 148 samples with 3 known tail bits on each side, a 5-tap Rayleigh
% channel of profile 0, -2, -4, -6, -8 dB, at a high Doppler, fD*T = 0.005
% (the taps turn through about three quarters of a Doppler cycle in a
% burst). The same bursts are decoded by the hard-decision Viterbi
% detector given three kinds of channel knowledge:
%   - 'perfect':   the true CIR of every sample;
%   - 'snapshots': three snapshots of the true CIR (the burst's ends and
%                  its middle), interpolated by qarsim;
%   - 'static':    one snapshot at the burst's centre for every sample.
% A point ends at 500 bit errors or 5e7 bits; the table goes to the
% console and the picture to doc/ber_fading.png. Run it from anywhere,
% with the module built by CMake in build/ or the package loaded:
%   octave-cli examples/ber_fading.m
% QARSIM_BER_FADING_MAX_BITS (bits per point) and QARSIM_BER_FADING_FILE
% (the picture) shorten it for a check; the test suite runs it so.

root = fileparts(fileparts(mfilename('fullpath')));
if exist('qarsim_ber_core', 'file') ~= 3
  addpath(fullfile(root, 'build', 'octave'));
end
if ~exist('qarsim_ber', 'file')
  addpath(fullfile(root, 'inst'));
end

max_bits = 5e7;
if ~isempty(getenv('QARSIM_BER_FADING_MAX_BITS'))
  max_bits = str2double(getenv('QARSIM_BER_FADING_MAX_BITS'));
end
ebn0 = 0:4:28;
options = {'profile', [0 -2 -4 -6 -8], 'doppler', 0.005, 'block', 148, 'tails', 3, ...
           'detector', 0, 'min_errors', 500, 'max_bits', max_bits, 'seed', 2025, 'progress', false};
kinds = {'perfect', 'snapshots', 'static'};
names = {'per-sample CSI', '3 interpolated snapshots', 'static snapshot'};
results = cell(1, 3);
started = tic;
for k = 1:3
  results{k} = qarsim_ber([], ebn0, options{:}, 'csi', kinds{k}, 'snapshots', 3);
end
fprintf('BER of hard-decision Viterbi, 5-tap Rayleigh, fD*T = 0.005, bursts of 148 (%.0f s in all):\n', ...
        toc(started));
fprintf('%6s %16s %26s %16s %10s\n', 'Eb/N0', names{:}, 'bits');
for p = 1:numel(ebn0)
  fprintf('%6.1f %16.3e %26.3e %16.3e %10.3g\n', ebn0(p), results{1}.ber(p), results{2}.ber(p), ...
          results{3}.ber(p), results{1}.bits(p));
end

picture = fullfile(root, 'doc', 'ber_fading.png');
if ~isempty(getenv('QARSIM_BER_FADING_FILE'))
  picture = getenv('QARSIM_BER_FADING_FILE');
end
if ~exist(fileparts(picture), 'dir')
  mkdir(fileparts(picture));
end
qarsim_ber_plot(results, 'file', picture, 'names', names, 'bound', false, ...
                'title', 'qarsim: 5-tap Rayleigh, fD*T = 0.005, what the detector is given (95% intervals)');
fprintf('\nwrote %s\n', picture);
