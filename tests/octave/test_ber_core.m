function test_ber_core()
  % The campaign core decides as qarsim does on the same samples, for every
  % detector and channel mode, and its calibration sums are those computed
  % directly from qarsim's soft values: one block per point, rebuilt by
  % qarsim_ber_block and decoded by qarsim.
  h3 = complex([0.75 0.45 -0.30], [0.20 -0.35 0.25]);
  H = [h3.', 0.8 * h3.', 1.1 * h3.'];
  block = 160;
  perSample = [linspace(1, 0.5, block); linspace(0.2i, 0.6, block); 0.1 * ones(1, block)];
  cases = {
    {h3, {}}
    {complex([0.6 0.5 0.4 0.3 0.2 0.1], [0.1 0 -0.1 0.2 0 0.05]), {'tails', [3 2]}}
    {H, {'hpoints', [0 70 159]}}
    {H, {'interpolation', 1}}
    {H, {'interpolation', 1, 'hpoints', [20 80 140]}}
    {perSample, {'symbols', 'onoff', 'alpha', 0.7}}
    {[], {'profile', [0 -3 -6 -9], 'doppler', 0.004, 'csi', 'snapshots', 'snapshots', 3}}
    {[], {'profile', [0 -3], 'doppler', 0.004, 'csi', 'static', 'rice', 2}}
    {[], {'profile', 0, 'csi', 'perfect'}}
  };
  dump = getenv('QARSIM_DUMP');
  setenv('QARSIM_DUMP', '0');
  restore = onCleanup(@() setenv('QARSIM_DUMP', dump));
  edges = [0 0.5 1 2 4 8 Inf];
  for c = 1:numel(cases)
    h = cases{c}{1};
    extra = cases{c}{2};
    % One block per point ('max_bits', 1).
    [r, cal] = qarsim_ber(h, [2 6 10], 'block', block, 'max_bits', 1, extra{:}, 'progress', false, ...
                          'detector', [0 1 2], 'min_errors', Inf, 'calibration', edges);
    assert(isequal(r.blocks, ones(3, 3)));
    s = r.settings;
    ninit = s.tails(1);
    nout = s.tails(2);
    counted = ninit + 1:block - nout;
    if strcmp(s.symbols, 'bpsk')
      offset = -1;
    else
      offset = 0;
    end
    hpoints = s.hpoints;
    for p = 1:3
      [bits, y, cir, given] = qarsim_ber_block(s, p, 0);
      taps = size(cir, 1);
      for d = 1:3
        [paths, soft] = qarsim(y, given, offset * ones(1, ninit), offset * ones(1, nout), ...
                               [offset, r.detector(d), s.alpha, s.interpolation, 0], hpoints);
        wrong = (paths > 0) ~= (bits > 0);
        assert(sum(wrong(counted)), r.errors(p, d), sprintf('case %d point %d detector %d', c, p, d));
        % The calibration: the counted bits that carry a reliability.
        if r.detector(d) == 0
          keep = [];
          scale = 1;
        elseif r.detector(d) == 1
          keep = counted(counted <= block - max(floor(2 ^ (taps - 1) / 4), taps - 1));
          scale = s.alpha;
        else
          keep = counted(counted <= block - 1);
          scale = 1;
        end
        magnitude = soft(keep) * scale / s.n0(p);
        for b = 1:numel(edges) - 1
          in = magnitude >= edges(b) & magnitude < edges(b + 1);
          assert(cal.count(p, d, b), sum(in));
          assert(cal.errors(p, d, b), sum(wrong(keep(in))));
          assert(cal.predicted(p, d, b), sum(1 ./ (1 + exp(magnitude(in)))), 1e-12 * max(1, sum(in)));
        end
      end
    end
  end
end
