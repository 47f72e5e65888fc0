function r = ber_finish(r)
  % Fills the rates and the confidence intervals of a result from its
  % counts: ber = errors / bits, bler = block_errors / blocks, and ci the
  % Wilson score interval of the bit error rate at the confidence level
  % r.settings.confidence (NaN where no bit was counted).
  %   r: result struct with bits, errors, blocks, block_errors (points x
  %      detectors) and settings.confidence; returned with ber, bler and ci
  %      (points x detectors x 2: low, high) written.
  z = sqrt(2) * erfinv(r.settings.confidence);
  n = r.bits;
  k = r.errors;
  r.ber = k ./ n;
  r.bler = r.block_errors ./ r.blocks;
  p = r.ber;
  centre = (p + z ^ 2 ./ (2 * n)) ./ (1 + z ^ 2 ./ n);
  half = z ./ (1 + z ^ 2 ./ n) .* sqrt(p .* (1 - p) ./ n + z ^ 2 ./ (4 * n .^ 2));
  low = max(0, centre - half);
  high = min(1, centre + half);
  low(k == 0) = 0;
  high(k == n) = 1;
  low(n == 0) = NaN;
  high(n == 0) = NaN;
  r.ci = cat(3, low, high);
end

%!function r = finish(bits, errors, confidence)
%!  % ber_finish of one point and detector with these counts.
%!  r.bits = bits;
%!  r.errors = errors;
%!  r.blocks = 1;
%!  r.block_errors = double(errors > 0);
%!  r.settings.confidence = confidence;
%!  r = ber_finish(r);
%!endfunction

%!test
%! % Wilson score intervals against a fixed table (the roots of
%! % (k/n - p)^2 = z^2 p (1 - p) / n, z the two-sided normal quantile,
%! % worked out apart from this code): 10 errors in 100 bits at 95 % is
%! % [0.0552, 0.1744]; no error gives low 0 and a finite high, every bit
%! % wrong high 1.
%! table = [
%!   %  errors   bits  confidence    low                high
%!      10      100     0.95        0.0552291370607    0.174365661505
%!       0     1000     0.95        0                  0.00382675848556
%!      50       50     0.95        0.928652400867     1
%!       1       10     0.99        0.011851503411     0.507231771233
%!    5000    1e6       0.999       0.00477320600954   0.00523751316491
%!       3        7     0.9         0.186443190364     0.710522908986
%!       0        1     0.95        0                  0.793450685623
%!       1        1     0.95        0.206549314377     1
%!     123     4567     0.6827      0.0246383958884    0.0294334169573
%! ];
%! for i = 1:rows(table)
%!   r = finish(table(i, 2), table(i, 1), table(i, 3));
%!   assert(squeeze(r.ci).', table(i, 4:5), 1e-11);
%!   assert(r.ber, table(i, 1) / table(i, 2));
%! end
%! r = finish(100, 10, 0.95);
%! assert(round(squeeze(r.ci).' * 1e4) / 1e4, [0.0552 0.1744]);

%!test
%! % Rates of several points and detectors at once; a point without bits
%! % has no rate and no interval.
%! r.bits = [100 1000; 0 50];
%! r.errors = [10 0; 0 50];
%! r.blocks = [4 10; 0 1];
%! r.block_errors = [3 0; 0 1];
%! r.settings.confidence = 0.95;
%! r = ber_finish(r);
%! assert(r.ber, [0.1 0; NaN 1]);
%! assert(r.bler, [0.75 0; NaN 1]);
%! assert(r.ci(:, :, 1), [0.0552291370607 0; NaN 0.928652400867], 1e-11);
%! assert(r.ci(:, :, 2), [0.174365661505 0.00382675848556; NaN 1], 1e-11);
