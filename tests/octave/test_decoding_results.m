function test_decoding_results()
  % Every detector with every channel mode on noiseless data: the decisions
  % are the bits sent, the results have their shapes and kinds, and the
  % trace names the channel mode.
  rand("seed", 7);
  ndata = 60;
  bits = double(rand(1, ndata) > 0.5);
  h = complex([1 0.45 -0.2], [0.1 -0.3 0.15]);
  snapshots = [h.' (h.' * 0.8 + 0.05i) (h.' .* [1.1; -0.5; 0.3])];
  perSample = complex(zeros(3, ndata), zeros(3, ndata));
  for t = 1:ndata
    perSample(:, t) = h.' * (1 + 0.3 * sin(t / 9)) + 0.02i * t / ndata;
  end
  modes = { "time invariant",  h,         0, [],          " Time Invariant\n";
            "interpolation",   snapshots, 0, [0 30 59],   " Timevariant Interpolation\n";
            "extrapolation",   snapshots, 1, [],          " Timevariant Extrapolation\n";
            "extern computed", perSample, 1, [],          " Extern Computed\n" };
  probe = complex(zeros(1, ndata), ones(1, ndata));
  for detector = 0:2
    for m = 1:rows(modes)
      [name, hm, strategy, hp, modeLine] = modes{m, :};
      what = sprintf("detector %d, %s", detector, name);
      flags = [0 detector 1 strategy 1];
      % The trajectory depends on h, the h-points and ndata only.
      [~, ~, cir, text] = decode_quietly(3, probe, hm, [], [], flags, hp);
      assert(iscomplex(cir) && isequal(size(cir), [3 ndata]), [what ": CIR shape"]);
      assert(! isempty(strfind(text, modeLine)), [what ": mode trace"]);
      if m == 1
        assert(isequal(cir, repmat(h.', 1, ndata)), [what ": every column equals h"]);
      elseif m == 4
        assert(isequal(cir, perSample), [what ": CIR equals h"]);
      end
      for offset = [0 -1]
        symbols = bits;
        if offset == -1
          symbols = 2 * bits - 1;
        end
        y = noiseless_samples(symbols, cir);
        flags = [offset detector 1 strategy 0];
        for shape = 1:2
          yy = y;
          if shape == 2
            yy = y.';
          end
          [p, s, c] = decode_quietly(3, yy, hm, [], [], flags, hp);
          where = sprintf("%s, offset %d, shape %d", what, offset, shape);
          assert(isequal(size(p), size(yy)) && isequal(size(s), size(yy)), [where ": result shapes"]);
          assert(isreal(p) && isreal(s), [where ": real results"]);
          assert(isequal(p(:).', symbols), [where ": decisions"]);
          assert(isequal(c, cir), [where ": CIR"]);
          assert(all(s(:) >= 0), [where ": soft values"]);
          if detector == 0
            assert(all(s(:) == 1.0), [where ": hard decisions have soft value 1"]);
          end
        end
      end
    end
  end

  % Result 1 whatever the number of results asked for; the detector runs.
  y = noiseless_samples(bits, repmat(h.', 1, ndata));
  [p3, s3, c3] = decode_quietly(3, y, h);
  for n = 0:2
    [p, s] = decode_quietly(n, y, h);
    assert(isequal(p, p3), sprintf("%d results: paths", n));
    if n == 2
      assert(isequal(s, s3), "2 results: soft values");
    end
  end

  % alpha divides the soft values of the soft-output Viterbi detector.
  [~, s1] = decode_quietly(2, y + 0.3, h, [], [], [0 1 1]);
  [~, s4] = decode_quietly(2, y + 0.3, h, [], [], [0 1 4]);
  % Lowered values are divided; the initial 1e99 and the final 1.0 values
  % of the last max(S/4, taps-1) = 2 samples are not.
  lowered = s1 != 1e99;
  lowered(end - 1:end) = false;
  assert(any(lowered), "some soft values lowered");
  assert(isequal(s4(lowered), s1(lowered) * 0.25), "alpha scales the soft values");
  assert(isequal(s4(! lowered), s1(! lowered)), "alpha leaves the fixed values");
  assert(any(s1 > 0), "soft values not all zero");

  % The soft-output detector learns nothing about the last taps-1 samples
  % (no competitor can differ there) nor about the last S/4: the last
  % max(S/4, taps-1) samples hold 1.0, with 2 to 6 taps alike.
  rand("seed", 3);
  for taps = 2:6
    states = 2 ^ (taps - 1);
    settled = max(floor(states / 4), taps - 1);
    g = complex([1 0.6 -0.3 0.2 0.1 0.05](1:taps), [0.1 -0.2 0.1 0 0.05 0](1:taps));
    b = double(rand(1, 30) > 0.5);
    yn = noiseless_samples(b, repmat(g.', 1, 30)) + complex(0.2 * randn(1, 30), 0.2 * randn(1, 30));
    [~, s] = decode_quietly(2, yn, g, [], [], [0 1 1]);
    assert(isequal(s(end - settled + 1:end), ones(1, settled)), sprintf("%d taps: the last %d values", taps, settled));
    assert(all(s(1:end - settled) != 1), sprintf("%d taps: the values before", taps));
  end
end
