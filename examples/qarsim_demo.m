% Demonstration of qarsim: a block of random bits over a dispersive complex
% channel with noise, decoded by all three detectors, first over a
% time-invariant channel, then over a time-variant one given as three CIR
% snapshots (once interpolated between them, once extrapolated towards the
% block ends). Prints one table row per channel and detector.
1;

function y = channel_output(symbols, cir)
  % Noiseless output for a symbol row and a taps x ndata CIR (tap 1 weights
  % the newest symbol; symbols before the block count as 0).
  [taps, ndata] = size(cir);
  y = complex(zeros(1, ndata), zeros(1, ndata));
  for k = 1:taps
    y(k:end) += cir(k, k:end) .* symbols(1:ndata - k + 1);
  end
end

function print_row(channel, detector, bits, paths, soft)
  decided = paths > 0;
  wrong = decided != bits;
  if any(wrong)
    wrongSoft = sprintf("%10.2f", mean(soft(wrong)));
  else
    wrongSoft = sprintf("%10s", "-");
  end
  printf("  %-22s %-22s %5d   %8.5f   %10.2f   %s\n", channel, detector, sum(wrong), mean(wrong), ...
         mean(soft(! wrong)), wrongSoft);
end

function decode_all(channel, y, h, bits, alpha, strategy, hpoints)
  names = {"hard-decision Viterbi", "soft-output Viterbi", "Max-Log-MAP"};
  for detector = 0:2
    flags = [-1 detector alpha strategy 0];
    % The Max-Log-MAP detector prints its working matrices: keep them off
    % the screen.
    evalc("[paths, soft] = qarsim(y, h, [], [], flags, hpoints);");
    print_row(channel, names{detector + 1}, bits, paths, soft);
  end
end

rand("seed", 20240601);
randn("seed", 20240601);

nbits = 4000;
bits = rand(1, nbits) > 0.5;
symbols = 2 * double(bits) - 1;  % symmetric symbols, flags(1) = -1

h = complex([0.75 0.45 -0.30 0.20 0.10], [0.20 -0.35 0.25 0.10 -0.05]);
h = h / norm(h);
snrDb = 5;
n0 = 10 ^ (-snrDb / 10);  % noise power per complex sample, signal power 1
noise = sqrt(n0 / 2) * complex(randn(1, nbits), randn(1, nbits));

printf("qarsim demonstration: %d random bits, symbols -1/+1, 5-tap complex channel,\n", nbits);
printf("SNR %d dB, alpha = N0 = %.4f (soft values scaled to log-likelihood units)\n\n", snrDb, n0);
printf("  %-22s %-22s %5s   %8s   %10s   %10s\n", "channel", "detector", "errors", "BER", ...
       "soft right", "soft wrong");

% Time-invariant channel.
y = channel_output(symbols, repmat(h.', 1, nbits)) + noise;
decode_all("time invariant", y, h, bits, n0, 0, []);

% A channel that drifts along a curve over the block, known from three
% snapshots: both placements approximate it by straight segments.
drift = complex([-0.20 0.25 0.15 -0.10 0.05], [0.15 0.10 -0.20 0.05 0.05]);
t = (0:nbits - 1) / (nbits - 1);
trajectory = h.' + drift.' * sin(pi * t);
y = channel_output(symbols, trajectory) + noise;

% Interpolation: snapshots at the first, middle and last sample.
atEnds = [0 nbits / 2 nbits - 1];
decode_all("interpolation", y, trajectory(:, atEnds + 1), bits, n0, 0, atEnds);

% Side-extrapolation: snapshots inside the block, extended to its ends.
inside = fix([nbits / 6, nbits / 2, 5 * nbits / 6]);
decode_all("side-extrapolation", y, trajectory(:, inside + 1), bits, n0, 1, inside);
