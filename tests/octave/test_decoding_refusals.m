function test_decoding_refusals()
  % Calls the run refuses, and the h-point count check that answers with
  % zero-filled results.
  notComplex = [" Input Symbols and Channel impulse response must BOTH\n" ...
                " be complex !\n" ...
                " If necessary add some small imaginary part. Quitting \n"];
  taps = @(n) sprintf("Number of Taps=%d, must be 2 to 9 for a vector h or 2 to 10 rows for a matrix h  Quitting\n", n);
  y = complex([0.9 1.2 -0.1 0.4 1.1 0.2 0.8 -0.3], [0.1 -0.2 0.05 0.3 0 0.1 -0.1 0.2]);
  h = complex([1 0.5], [0.1 -0.2]);
  y2 = y(1:2);
  snap3 = complex(ones(3, 3), 0.1 * ones(3, 3));
  snap4 = complex(ones(3, 4), 0.1 * ones(3, 4));
  cases = {
    "real kandata",          {real(y), h},                                 notComplex;
    "real h",                {y, real(h)},                                 notComplex;
    % An imaginary part of zero is dropped unless the array is made complex.
    "zero imaginary part",   {y, [1 0.5] + 0i},                            notComplex;
    "kandata matrix",        {complex(ones(2, 3), ones(2, 3)), h},         "";
    "ten taps",              {y, complex(ones(1, 10), ones(1, 10))},       "Max Number of Taps exceeded  Quitting\n";
    "scalar h",              {y, complex(1, 0.5)},                         taps(1);
    "empty h",               {y, complex(zeros(1, 0), zeros(1, 0))},       taps(0);
    "eleven rows",           {y, complex(ones(11, 3), ones(11, 3))},       taps(11);
    "start tail",            {y2, h, [1 0 1]},                             "Number of Tailbits start=3, must be 0 to ndata=2  Quitting\n";
    "end tail",              {y2, h, [], [0 0 0]},                         "Number of Tailbits end=3, must be 0 to ndata=2  Quitting\n";
    "more gaps than samples", {y2, snap4},                                 "Interpolation of 4 CIR snapshots needs at least 3 samples, ndata=2  Quitting\n";
    "more snapshots than samples", {y2, snap3, [], [], [0 1 1 1]},         "Extrapolation of 3 CIR snapshots needs at least 3 samples, ndata=2  Quitting\n";
    % h-points 1.9, 1, 0.9 become 1, 1, 0: inside the block at both ends,
    % so the interpolation would hand the call to the extrapolation.
    "handed to extrapolation", {y2, snap3, [], [], [], [1.9 1 0.9]},       "Extrapolation of 3 CIR snapshots needs at least 3 samples, ndata=2  Quitting\n";
  };
  for k = 1:rows(cases)
    [name, args, expected] = cases{k, :};
    for debugLevel = [0 3]
      callArgs = args;
      if debugLevel > 0
        callArgs(end + 1:6) = {[]};
        flags = [0 1 1 0 debugLevel];
        if ! isempty(callArgs{5})
          flags(1:4) = callArgs{5}(1:4);
        end
        callArgs{5} = flags;
      end
      text = evalc("qarsim(callArgs{:});");
      if debugLevel == 0
        check_equal_text(text, expected, name);
      else
        ending = text(max(1, end - numel(expected) + 1):end);
        assert(isempty(expected) || strcmp(ending, expected), [name ": message whatever the debug level"]);
      end
      returned = true;
      try
        evalc("p = qarsim(callArgs{:});");
      catch
        returned = false;
      end
      assert(! returned, [name ": no result"]);
    end
  end

  % Next to the refusals: the run goes on.
  accepted = {
    "two taps",        {y, h};
    "nine taps",       {y, complex(ones(1, 9), 0.1 * ones(1, 9))};
    "ten rows",        {y, complex(ones(10, 3), 0.1 * ones(10, 3))};
    "made complex",    {y, complex([1 0.5], [0 0])};
    "tails of ndata",  {y2, h, [1 0], [0 1]};
    "matrix tail",     {y2, h, ones(2, 3)};
    "one sample per gap", {y2, snap3};
    % h-points on both ends send the extrapolation to the interpolation.
    "handed to interpolation", {y2, snap3, [], [], [0 1 1 1], [0 0.5 1]};
  };
  for k = 1:rows(accepted)
    [name, args] = accepted{k, :};
    [p, s, c, text] = decode_quietly(3, args{:});
    assert(isempty(strfind(text, "Quitting")), [name ": not refused"]);
    ntaps = rows(args{2});
    if isvector(args{2})
      ntaps = numel(args{2});
    end
    assert(isequal(size(p), size(args{1})) && isequal(size(c), [ntaps numel(args{1})]), [name ": results"]);
  end

  % A mismatching h-point count is refused without results, in every
  % time-variant mode; a vector h ignores the count.
  y20 = complex(ones(1, 20), ones(1, 20));
  counts = {
    "interpolation", {y20, complex(ones(3, 2), ones(3, 2)), [], [], [0 1 1 0], [3 17 19]}, 3, 2;
    "extrapolation", {y20, complex(ones(3, 4), ones(3, 4)), [], [], [0 1 1 1], [3]},       1, 4;
    "extern",        {y20(1:5), complex(ones(2, 5), ones(2, 5)), [], [], [], [0 1]},      2, 5;
  };
  for k = 1:rows(counts)
    [name, args, n, ncol] = counts{k, :};
    expected = sprintf("number of hPoints=%d, must match Channel=%d   Quitting\n", n, ncol);
    clear ans;
    text = evalc("qarsim(args{:});");
    check_equal_text(text, expected, name);
    assert(! exist("ans", "var"), [name ": no result"]);
    for nresults = 1:3
      returned = true;
      try
        decode_quietly(nresults, args{:});
      catch
        returned = false;
      end
      assert(! returned, sprintf("%s: no result when %d are asked for", name, nresults));
    end
  end
  [p, s, c, text] = decode_quietly(3, y20, h, [], [], [], [3 17 19]);
  check_equal_text(text, "", "vector h with h-points");
  assert(isequal(c, repmat(h.', 1, 20)), "vector h: CIR");
end
