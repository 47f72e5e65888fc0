function test_ber_fading()
  % Fading channels of qarsim_ber, against what their model says.

  % One tap, Rayleigh block fading, BPSK: the BER is
  % 0.5 (1 - sqrt(g / (1 + g))) at g = Eb/N0. Blocks of one bit, so that
  % the bits are independent and the interval holds as stated (99.9 %).
  g = 10 .^ ((0:5:30) / 10);
  r = qarsim_ber([], 0:5:30, 'profile', 0, 'detector', 0, 'block', 1, 'min_errors', 1000, ...
                 'max_bits', 4e7, 'progress', false, 'confidence', 0.999);
  bound = 0.5 * (1 - sqrt(g ./ (1 + g))).';
  assert(all(r.ci(:, 1, 1) <= bound & bound <= r.ci(:, 1, 2)));
  assert(all(r.errors >= 1000));
  assert(r.settings.eb, 1);

  % The tap powers match the profile (Rician first tap, Rayleigh others),
  % within the block and from block to block; Eb is their sum.
  r = qarsim_ber([], 10, 'profile', [0 -3 -6], 'rice', [3 0 0], 'doppler', 0.01, 'block', 400, ...
                 'max_bits', 400, 'progress', false);
  assert(r.settings.eb, sum(10 .^ ([0 -3 -6] / 10)), 1e-12);
  power = zeros(1, 3);
  for b = 0:399
    [~, ~, cir] = qarsim_ber_block(r.settings, 1, b);
    power = power + mean(abs(cir) .^ 2, 2).';
  end
  power = power / 400;
  assert(abs(power ./ 10 .^ ([0 -3 -6] / 10) - 1) < 0.15);

  % A tap's autocorrelation over the block, averaged over 800 blocks,
  % follows J0(2 pi fD lag) (Clarke's spectrum) within 0.1 at every lag up
  % to 300 samples, and its imaginary part stays below 0.1.
  fd = 0.01;
  r = qarsim_ber([], 10, 'profile', 0, 'doppler', fd, 'block', 400, 'max_bits', 400, 'progress', false);
  acc = zeros(1, 301);
  for b = 0:799
    [~, ~, cir] = qarsim_ber_block(r.settings, 1, b);
    % sum over t of h(t) conj(h(t + lag)), through the spectrum.
    s = ifft(abs(fft(cir(1, :), 1024)) .^ 2);
    acc = acc + conj(s(1:301)) ./ (400 - (0:300));
  end
  acc = acc / 800;
  assert(max(abs(real(acc) - besselj(0, 2 * pi * fd * (0:300)))) < 0.1);
  assert(max(abs(imag(acc))) < 0.1);
  % Block fading: one CIR for the whole block, the same as given.
  r = qarsim_ber([], 10, 'profile', [0 -5], 'block', 50, 'max_bits', 50, 'progress', false);
  [~, ~, cir, given] = qarsim_ber_block(r.settings, 1, 3);
  assert(isequal(cir, repmat(cir(:, 1), 1, 50)) && isequal(given, cir));

  % What the detector is given: at a high Doppler, per-sample CSI decides
  % best, interpolated snapshots worse, one static snapshot worst, each
  % interval clear of the next.
  args = {[], 20, 'profile', [0 -2 -4 -6 -8], 'doppler', 0.002, 'block', 500, 'detector', 0, ...
          'max_bits', 1e6, 'min_errors', 500, 'progress', false};
  perfect = qarsim_ber(args{:}, 'csi', 'perfect');
  snapshots = qarsim_ber(args{:}, 'csi', 'snapshots', 'snapshots', 3);
  static = qarsim_ber(args{:}, 'csi', 'static');
  assert(perfect.ci(1, 1, 2) < snapshots.ci(1, 1, 1));
  assert(snapshots.ci(1, 1, 2) < static.ci(1, 1, 1));
  % The snapshots given are the true CIR at their samples (interpolation:
  % the block's ends and the middle), and with 'csi_error' they are not.
  [~, ~, cir, given] = qarsim_ber_block(snapshots.settings, 1, 2);
  assert(isequal(given, cir(:, [1 250 500])));
  noisy = qarsim_ber(args{:}, 'csi', 'snapshots', 'csi_error', 0.01, 'max_bits', 500);
  [~, ~, cir, given] = qarsim_ber_block(noisy.settings, 1, 2);
  e = given - cir(:, [1 250 500]);
  assert(all(abs(e(:)) > 0) && all(abs(e(:)) < 1));
  [~, ~, cir, given] = qarsim_ber_block(static.settings, 1, 2);
  assert(isequal(given, cir(:, 250)));
  % The counts of a block are those of qarsim given what the detector was
  % given: snapshots side-extrapolated at given h-points.
  r = qarsim_ber([], 12, 'profile', [0 -3 -6], 'doppler', 0.003, 'block', 200, 'detector', [0 1 2], ...
                 'csi', 'snapshots', 'snapshots', 4, 'interpolation', 1, 'hpoints', [20 70 120 170], ...
                 'max_bits', 2000, 'min_errors', Inf, 'progress', false, 'tails', [2 2]);
  dump = getenv('QARSIM_DUMP');
  setenv('QARSIM_DUMP', '0');
  errors = zeros(1, 3);
  for b = 0:r.blocks(1) - 1
    [bits, y, cir, given] = qarsim_ber_block(r.settings, 1, b);
    assert(isequal(given, cir(:, [21 71 121 171])));
    for d = 1:3
      paths = qarsim(y, given, [-1 -1], [-1 -1], [-1 r.detector(d) 1 1 0], [20 70 120 170]);
      errors(d) = errors(d) + sum((paths(3:198) > 0) ~= bits(3:198));
    end
  end
  setenv('QARSIM_DUMP', dump);
  assert(isequal(errors, r.errors));
end
