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
