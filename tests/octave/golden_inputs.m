function args = golden_inputs(c)
  % The arguments of a golden-table call, built from its parameters exactly
  % as the unit tests build them (tests/golden/golden_calls.cpp): the same
  % Park-Miller draws in the same order, the same scalar operations, so the
  % inputs are bit for bit the same.
  x = c.seed;
  taps = c.taps;
  ndata = c.ndata;
  hRe = []; hIm = [];
  h = [];
  if ! strcmp(c.h, "-")
    switch c.h
      case "snap"
        hcols = c.cols;
      case "ext"
        hcols = ndata;
      otherwise
        hcols = 1;
    end
    hRe = zeros(taps, hcols); hIm = zeros(taps, hcols);
    for col = 1:hcols
      for k = 1:taps
        [x, hRe(k, col)] = uniform(x);
        [x, hIm(k, col)] = uniform(x);
      end
    end
    switch c.h
      case "real"
        h = hRe.';
        hIm = [];
      case "vec"
        h = complex(hRe.', hIm.');
      otherwise
        h = complex(hRe, hIm);
    end
  end
  data = [];
  if ! strcmp(c.data, "-")
    re = zeros(1, ndata); im = zeros(1, ndata);
    if strcmp(c.data, "chan")
      bits = zeros(1, ndata);
      for t = 1:ndata
        [x, u] = uniform(x);
        bits(t) = u > 0;
      end
      for i = 1:min(numel(c.init), ndata)
        bits(i) = c.init(i) > 0;
      end
      if numel(c.out) <= ndata
        for i = 1:numel(c.out)
          bits(ndata - numel(c.out) + i) = c.out(i) > 0;
        end
      end
      symmetric = ! isempty(c.flags) && fix(c.flags(1)) == -1;
      symbols = bits;
      if symmetric
        symbols(bits == 0) = -1;
      end
      for t = 1:ndata
        accRe = 0; accIm = 0;
        for k = 1:min([taps, t, numel(hRe)])
          accRe = accRe + hRe(k, 1) * symbols(t - k + 1);
          if isempty(hIm)
            accIm = accIm + 0 * symbols(t - k + 1);
          else
            accIm = accIm + hIm(k, 1) * symbols(t - k + 1);
          end
        end
        [x, u] = uniform(x);
        re(t) = accRe + u / 16;
        [x, u] = uniform(x);
        im(t) = accIm + u / 16;
      end
    else
      for t = 1:ndata
        [x, u] = uniform(x);
        re(t) = u * 2;
        [x, u] = uniform(x);
        im(t) = u * 2;
      end
    end
    if strcmp(c.data, "real")
      data = re;
    else
      data = complex(re, im);
    end
    if c.orient == "c"
      data = data.';
    end
  end
  given = {! strcmp(c.data, "-"), ! strcmp(c.h, "-"), c.hasInit, c.hasOut, c.hasFlags, c.hasHpoints};
  values = {data, h, row(c.init), row(c.out), row(c.flags), row(c.hpoints)};
  last = 0;
  for i = 1:6
    if given{i}
      last = i;
    end
  end
  args = cell(1, last);
  for i = 1:last
    if given{i}
      args{i} = values{i};
    else
      args{i} = [];
    end
  end
end

function [x, u] = uniform(x)
  x = mod(16807 * x, 2147483647);
  u = (x - 1073741823.5) / 2147483648;
end

function v = row(v)
  if isempty(v)
    v = [];
  end
end
