function cal = ber_calibration(edges, sums, detectors)
  % The calibration table from its sums.
  %   edges:     1 x bins+1 bin edges of |LLR|
  %   sums:      points x detectors x bins x 3: bits, errors and predicted
  %              errors per bin
  %   detectors: 1 x detectors, the detector kinds
  %   cal:       struct with edges, detector, count, errors, predicted
  %              (points x detectors x bins), observed = errors ./ count
  %              and expected = predicted ./ count (NaN in empty bins)
  cal.edges = edges;
  cal.detector = detectors;
  cal.count = sums(:, :, :, 1);
  cal.errors = sums(:, :, :, 2);
  cal.predicted = sums(:, :, :, 3);
  cal.observed = cal.errors ./ cal.count;
  cal.expected = cal.predicted ./ cal.count;
end
