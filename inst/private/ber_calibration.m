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

%!test
%! % The table from its sums: rates per bin, NaN where a bin is empty.
%! sums = cat(4, [10 0 4], [1 0 4], [0.5 0 3]);
%! cal = ber_calibration([0 1 2 Inf], sums, 2);
%! assert(cal.count, [10 0 4]);
%! assert(cal.observed, [0.1 NaN 1]);
%! assert(cal.expected, [0.05 NaN 0.75]);
%! assert(cal.edges, [0 1 2 Inf]);
%! assert(cal.detector, 2);

%!test
%! % A campaign's calibration sums against a direct computation from the
%! % soft values of its one block: the block decoded by qarsim here, the
%! % LLRs |soft| * scale / N0 (scale alpha for detector 1) of the counted
%! % samples that carry a reliability, put into the bins [edge, next edge)
%! % by hand. With 3 taps (S = 4) the soft-output Viterbi detector has
%! % none at the last max(1, 2) = 2 samples, Max-Log-MAP at the last one;
%! % the start tail (2 known symbols) is not counted.
%! h = complex([0.75 0.45 -0.30], [0.20 -0.35 0.25]);
%! edges = [0 1 2.5 4 8 Inf];
%! n = 300;
%! alpha = 0.5;
%! [r, cal] = qarsim_ber(h, 2, 'detector', [1 2], 'block', n, 'tails', [2 0], 'alpha', alpha, ...
%!                       'calibration', edges, 'min_errors', Inf, 'max_bits', n - 2, ...
%!                       'progress', false, 'workers', 1);
%! assert(r.blocks, [1 1]);
%! n0 = r.settings.n0;
%! if exist('qarsim_ber_block', 'file')
%!   [bits, y] = qarsim_ber_block(r.settings, 1, 0);
%! else
%!   % The block as the m-code generator draws it.
%!   cfg = struct('seed', 1, 'block', n, 'taps', 3, 'cir', repmat(h.', 1, n), 'ninit', 2, ...
%!                'nout', 0, 'alphabet', [-1 1]);
%!   [bits, y] = ber_block_signal(cfg, 1, 0, sqrt(n0 / 2));
%! end
%! reliable = {3:n - 2, 3:n - 1};
%! scale = [alpha 1];
%! for d = 1:2
%!   evalc('[paths, soft] = qarsim(y, h, [-1 -1], [], [-1 d alpha 0 0]);');
%!   assert(sum((paths(3:end) > 0) ~= (bits(3:end) > 0)), r.errors(d));
%!   k = reliable{d};
%!   llr = soft(k) * scale(d) / n0;
%!   wrong = (paths(k) > 0) ~= (bits(k) > 0);
%!   for b = 1:numel(edges) - 1
%!     in = llr >= edges(b) & llr < edges(b + 1);
%!     assert(cal.count(1, d, b), sum(in));
%!     assert(cal.errors(1, d, b), sum(wrong(in)));
%!     assert(cal.predicted(1, d, b), sum(1 ./ (1 + exp(llr(in)))), 1e-12);
%!   end
%!   assert(sum(cal.count(1, d, :)), numel(k));
%!   assert(nnz(cal.count(1, d, :)) >= 3 && sum(cal.errors(1, d, :)) > 0);
%! end
