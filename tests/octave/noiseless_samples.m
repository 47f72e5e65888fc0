function y = noiseless_samples(symbols, cir)
  % The noiseless channel output for a symbol row and a taps x ndata CIR
  % (column t is the CIR at sample t, tap 1 weighting the newest symbol);
  % symbols before the block count as 0.
  [taps, ndata] = size(cir);
  y = complex(zeros(1, ndata), zeros(1, ndata));
  for t = 1:ndata
    for k = 1:min(taps, t)
      y(t) += cir(k, t) * symbols(t - k + 1);
    end
  end
end
