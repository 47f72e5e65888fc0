function test_time_variant_results()
  % A time-variant channel on noisy data: asking for the CIR as the third
  % result changes none of the other results or the console text, for both
  % methods, placements at h-points and automatic, the hand-over and
  % unusable h-points, every detector, and blocks of many register blocks.
  rand("seed", 11);
  randn("seed", 11);
  h = complex([1 0.5 -0.3 0.2 0.1], [0.2 -0.4 0.1 0.05 -0.1]);
  snapshots = [h.' (0.9 * h.' + 0.05i) (1.1 * h.' - 0.03) (h.' .* [1; -0.5; 0.3; 2; 0])];
  ndata = 1000;
  cases = { "interpolation",               0, [];
            "interpolation at h-points",   0, [0 100 700 999];
            "interpolation handed over",   0, [10 100 700 990];
            "extrapolation",               1, [];
            "extrapolation at h-points",   1, [5 300 301 994];
            "extrapolation, unusable",     1, [0 300 200 999] };
  s = 2 * (rand(1, ndata) > 0.5) - 1;
  y = filter(h, 1, s) + 0.4 * complex(randn(1, ndata), randn(1, ndata));
  for detector = 0:2
    for m = 1:rows(cases)
      [name, strategy, hp] = cases{m, :};
      what = sprintf("detector %d, %s", detector, name);
      flags = [-1 detector 1.5 strategy 1];
      [p2, s2, ~, text2] = decode_quietly(2, y, snapshots, [1 0], [0 1], flags, hp);
      [p3, s3, c3, text3] = decode_quietly(3, y, snapshots, [1 0], [0 1], flags, hp);
      assert(isequal(size(c3), [5 ndata]), [what ": CIR shape"]);
      assert(isequal(p2, p3), [what ": decisions"]);
      assert(isequal(s2, s3), [what ": soft values"]);
      assert(strcmp(text2, text3), [what ": console text"]);
    end
  end
end
