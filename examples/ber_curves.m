% BER curves of qarsim's three detectors over two textbook channels, from
% 0 to 10 dB Eb/N0, written to doc/ber.png with a table on the console.
%
%   - a mild 5-tap complex channel (energy 1), whose curves stay close to
%     the bound of one tap;
%   - a hard 3-tap channel, [0.407 0.815 0.407], with a spectral null at
%     half the sample rate, which costs several dB even with a trellis.
%
% Every core of the machine works on it (threads of the campaign core); a
% point ends at 1000 bit errors or 1e8 bits. Run it from anywhere, with the
% package loaded, the module already on the path (the test suite adds that
% of its own build folder), or else the module built by CMake in build/:
%   octave-cli examples/ber_curves.m
% Two environment variables shorten it for a check (the test suite runs it
% so): QARSIM_BER_CURVES_MAX_BITS, the bits per point (1e8), and
% QARSIM_BER_CURVES_FILE, the picture to write (doc/ber.png).

root = fileparts(fileparts(mfilename('fullpath')));
if exist('qarsim', 'file') ~= 3
  addpath(fullfile(root, 'build', 'octave'));
end
if ~exist('qarsim_ber', 'file')
  addpath(fullfile(root, 'inst'));
end

mild = complex([0.75 0.45 -0.30 0.20 0.10], [0.20 -0.35 0.25 0.10 -0.05]);
mild = mild / norm(mild);
hard = complex([0.407 0.815 0.407], [0 0 0]);
channels = {mild, hard};
names = {'mild 5-tap complex', 'hard 3-tap [0.407 0.815 0.407]'};
ebn0 = 0:10;
max_bits = 1e8;
if ~isempty(getenv('QARSIM_BER_CURVES_MAX_BITS'))
  max_bits = str2double(getenv('QARSIM_BER_CURVES_MAX_BITS'));
end
options = {'detector', [0 1 2], 'block', 1000, 'min_errors', 1000, 'max_bits', max_bits, ...
           'workers', 0, 'seed', 2024};

results = cell(1, 2);
started = tic;
for c = 1:2
  fprintf('\n%s\n', names{c});
  results{c} = qarsim_ber(channels{c}, ebn0, options{:});
end
fprintf('\nBER (bit errors / bits), seed 2024, %.0f s in all:\n', toc(started));
fprintf('%-32s %6s %12s %12s %12s %10s\n', 'channel', 'Eb/N0', 'hard Viterbi', 'SOVA', ...
        'Max-Log-MAP', 'bits');
for c = 1:2
  r = results{c};
  for p = 1:numel(r.ebn0_db)
    label = '';
    if p == 1
      label = names{c};
    end
    fprintf('%-32s %6.1f %12.3e %12.3e %12.3e %10.3g\n', label, r.ebn0_db(p), r.ber(p, 1), ...
            r.ber(p, 2), r.ber(p, 3), r.bits(p, 1));
  end
end

picture = fullfile(root, 'doc', 'ber.png');
if ~isempty(getenv('QARSIM_BER_CURVES_FILE'))
  picture = getenv('QARSIM_BER_CURVES_FILE');
end
if ~exist(fileparts(picture), 'dir')
  mkdir(fileparts(picture));
end
qarsim_ber_plot(results, 'file', picture, 'names', {'mild 5-tap', 'hard 3-tap'}, ...
                'title', 'qarsim: BER of three detectors over two channels (95% intervals)');
fprintf('\nwrote %s\n', picture);
