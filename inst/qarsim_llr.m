function llr = qarsim_llr(paths, soft, varargin)
% QARSIM_LLR  Signed log-likelihood ratios from qarsim's decisions and soft values.
%
%   llr = qarsim_llr(paths, soft, name, value, ...)
%
%   Convention: llr = log(P(bit 0 | y) / P(bit 1 | y)), so a positive value
%   favours bit 0 (the symbol -1 with flags(1) = -1, the symbol 0 with the
%   default {0, 1}) and a negative value bit 1 (the symbol +1 or 1):
%
%     llr = (1 - 2 * bit) .* soft * scale / n0,   bit = (paths > 0)
%
%   qarsim's soft values are unsigned differences of path metrics, which
%   are sums of squared Euclidean distances |y - reference|^2; divided by
%   the noise variance N0 of the complex samples (N0/2 per real dimension)
%   such a difference is a max-log log-likelihood ratio. The soft-output
%   Viterbi detector divides its differences by alpha (flags(3)), so scale
%   is alpha for detector 1 and 1 for detector 2 (Max-Log-MAP, which takes
%   no alpha). Calling qarsim with alpha = N0 gives detector 1's soft values
%   in LLR units already: then qarsim_llr(paths, soft) (n0 = alpha = 1)
%   only adds the sign.
%
%   Options:
%     'n0'        noise variance per complex sample          default 1
%     'alpha'     the alpha qarsim was called with            default 1
%     'detector'  the detector that made the soft values, 0, 1 or 2;
%                 detector 0 gives no reliability (every soft value 1):
%                 its llr is +-1 / n0                          default 1
%     'taps'      the number of channel taps of the call (the length of
%                 a vector h, the rows of a matrix h): detector 1 needs
%                 it to erase its last samples (below); without it they
%                 keep their soft value 1.0. The others ignore it
%     'clip'      bound on |llr|, e.g. for a decoder that needs finite
%                 values                                     default Inf
%
%   Erasures: where the detector formed no reliability, llr is 0, so that
%   a decoder takes the bit as unknown: detector 1's last max(S/4, taps-1)
%   samples of each block (S = 2^(taps-1) states; qarsim gives them the
%   soft value 1.0, since no competing path can differ there) and detector
%   2's last sample (soft value 0). Other values stay as qarsim gives them:
%   detector 1 keeps 1e99/alpha where no competing path decided otherwise,
%   and detector 2 gives 1e300 at known symbols (the tails) and 0 where
%   no path avoids an excluded transition. paths and soft are one block's
%   (vectors) or one block per column (matrices), and keep their shape;
%   llr has it too.
%
%   Example:
%     h = complex([1 0.4], [0 0.2]);  n0 = 0.5;
%     b = rand(1, 200) > 0.5;  s = 2 * b - 1;
%     y = filter(h, 1, s) + sqrt(n0 / 2) * complex(randn(1, 200), randn(1, 200));
%     evalc('[paths, soft] = qarsim(y, h, [], [], [-1 2]);');
%     llr = qarsim_llr(paths, soft, 'n0', n0, 'detector', 2);
%     mean((llr(1:end-1) < 0) == b(1:end-1))   % the sign gives the decision
%
%   Errors carry identifiers: qarsim:llr:notEnoughInputs,
%   qarsim:llr:badArgument (paths and soft of different sizes),
%   qarsim:llr:optionPairs, qarsim:llr:unknownOption and
%   qarsim:llr:badOption.
%
%   See also qarsim, qarsim_ber.

  if nargin < 2
    error('qarsim:llr:notEnoughInputs', 'qarsim_llr: needs paths and soft');
  end
  if ~isequal(size(paths), size(soft))
    error('qarsim:llr:badArgument', 'qarsim_llr: paths and soft must have the same size');
  end
  o.n0 = 1;
  o.alpha = 1;
  o.detector = 1;
  o.taps = [];
  o.clip = Inf;
  o = option_pairs(o, varargin, 'qarsim_llr: options come in name, value pairs', '', ...
                   'qarsim_llr: unknown option', 'qarsim:llr');
  lim = qarsim_limits();
  if ~isscalar(o.n0) || ~(o.n0 > 0)
    error('qarsim:llr:badOption', 'qarsim_llr: n0 must be positive');
  end
  if ~isscalar(o.detector) || ~any(o.detector == lim.detectors)
    error('qarsim:llr:badOption', 'qarsim_llr: detector must be 0, 1 or 2');
  end
  if ~isscalar(o.clip) || ~(o.clip > 0)
    error('qarsim:llr:badOption', 'qarsim_llr: clip must be positive');
  end
  range = lim.matrix_taps;
  if ~isempty(o.taps) && (~isnumeric(o.taps) || ~isscalar(o.taps) || o.taps ~= fix(o.taps) ...
                          || o.taps < range(1) || o.taps > range(2))
    error('qarsim:llr:badOption', 'qarsim_llr: taps must be an integer from %d to %d', range(1), ...
          range(2));
  end
  scale = 1;
  if o.detector == 1
    scale = o.alpha;
    if scale == 0 || isnan(scale)
      scale = 0.001;   % as qarsim replaces it
    end
  end
  sign = 1 - 2 * double(paths > 0);
  llr = sign .* (double(soft) * scale / o.n0);
  llr = max(min(llr, o.clip), -o.clip);
  % The erasures: the last samples of each block (a vector is one block,
  % a matrix holds one per column).
  erased = 0;
  if o.detector == 1 && ~isempty(o.taps)
    % Without the tap count the erased samples are not known; such calls
    % keep what they gave before.
    trellis = qarsim_limits(double(o.taps));
    erased = trellis.sova_tail;
  elseif o.detector == 2
    erased = lim.map_tail;
  end
  if isvector(llr)
    llr(max(numel(llr) - erased + 1, 1):end) = 0;
  else
    llr(max(rows(llr) - erased + 1, 1):end, :) = 0;
  end
end

%!test
%! % The sign convention: positive for bit 0, whichever symbols qarsim used.
%! assert(qarsim_llr([-1 1 -1], [2 3 4]), [2 -3 4]);
%! assert(qarsim_llr([0; 1; 1], [2; 3; 4]), [2; -3; -4]);
%! assert(qarsim_llr([0 1], [2 3], 'n0', 0.5), [4 -6]);
%! assert(qarsim_llr([0 1], [2 3], 'n0', 0.5, 'alpha', 0.5), [2 -3]);
%! assert(qarsim_llr([0 1 1], [2 3 1e99], 'clip', 2.5), [2 -2.5 -2.5]);
%! % With the taps given (two: the last sample of each block is an
%! % erasure), and for detector 2 always.
%! assert(qarsim_llr([-1 1 -1 1], [2 3 4 1], 'taps', 2), [2 -3 4 0]);
%! assert(qarsim_llr([0; 1; 1; 1], [2; 3; 4; 1], 'taps', 2), [2; -3; -4; 0]);
%! assert(qarsim_llr([0 1 1], [2 3 1], 'n0', 0.5, 'taps', 2), [4 -6 0]);
%! assert(qarsim_llr([0 1 1], [2 3 1], 'n0', 0.5, 'alpha', 0.5, 'taps', 2), [2 -3 0]);
%! assert(qarsim_llr([0 1 1], [2 3 0], 'n0', 0.5, 'alpha', 0.5, 'detector', 2), [4 -6 0]);
%! assert(qarsim_llr([0 1 1 1], [2 3 1e99 1], 'clip', 2.5, 'taps', 2), [2 -2.5 -2.5 0]);
%! assert(qarsim_llr([-1 1 -1], [1 1 1], 'detector', 0, 'n0', 0.5), [2 -2 2]);

%!test
%! % Over one tap the LLR of every sample is known exactly:
%! % (|y - s1|^2 - |y - s0|^2) / N0 for the symbols s0 of bit 0 and s1 of
%! % bit 1. Both soft-output detectors give it, with any alpha; the last
%! % sample has no reliability.
%! n = 300; n0 = 0.7;
%! bits = mod(floor((1:n) * 0.618034 * 7), 2);
%! noise = sqrt(n0 / 2) * complex(sin((1:n) * 12.9898) * 1.7, cos((1:n) * 78.233) * 1.7);
%! h = complex([1 0], [0 0]);
%! for symbols = {[-1 1], [0 1]}
%!   s = symbols{1};
%!   y = s(bits + 1) + noise;
%!   exact = (abs(y - s(2)) .^ 2 - abs(y - s(1)) .^ 2) / n0;
%!   for detector = [1 2]
%!     for alpha = [1 0.25]
%!       flags = [-(s(1) == -1), detector, alpha];
%!       evalc('[paths, soft] = qarsim(y, h, [], [], flags);');
%!       llr = qarsim_llr(paths, soft, 'n0', n0, 'alpha', alpha, 'detector', detector, 'taps', 2);
%!       assert(llr(1:end - 1), exact(1:end - 1), 1e-9);
%!       assert(llr(end), 0);
%!     end
%!   end
%! end

%!test
%! % Erasures where no reliability was formed, and nowhere else: detector
%! % 1's last max(S/4, taps-1) samples (4 with 5 taps, 8 with 6: S/4 wins),
%! % detector 2's last sample; per column for a block per column.
%! n = 60;
%! for taps = [5 6]
%!   h = complex(0.8 .^ (0:taps - 1), 0.3 * cos(1:taps));
%!   bits = mod(floor((1:n) * 0.618034 * 5), 2);
%!   y = filter(h, 1, 2 * bits - 1) + 0.3 * complex(sin((1:n) * 3.1), cos((1:n) * 7.7));
%!   last = max(2 ^ (taps - 1) / 4, taps - 1);
%!   for detector = [1 2]
%!     evalc('[paths, soft] = qarsim(y, h, [], [], [-1 detector]);');
%!     llr = qarsim_llr(paths, soft, 'detector', detector, 'taps', taps);
%!     erased = 1;
%!     if detector == 1
%!       erased = last;
%!       assert(soft(end - last + 1:end), ones(1, last));
%!     end
%!     assert(llr(end - erased + 1:end), zeros(1, erased));
%!     assert(all(abs(llr(1:end - erased)) > 0));
%!     both = qarsim_llr([paths.' paths.'], [soft.' soft.'], 'detector', detector, 'taps', taps);
%!     assert(both, [llr.' llr.']);
%!   end
%! end

%!error <same size> qarsim_llr([0 1], [1 2 3])
%!error <taps> qarsim_llr([0 1], [1 2], 'taps', 1.5)
%!error <n0> qarsim_llr(0, 1, 'n0', 0)
%!error <detector> qarsim_llr(0, 1, 'detector', 4)
%!error <^qarsim_llr: options come in name, value pairs$> qarsim_llr(0, 1, 'n0')
%!error <^qarsim_llr: unknown option$> qarsim_llr(0, 1, 'Bogus', 1)
%!error <^qarsim_llr: unknown option$> qarsim_llr(0, 1, 5, 1)
%!error id=qarsim:llr:notEnoughInputs qarsim_llr(0)
%!error id=qarsim:llr:badArgument qarsim_llr([0 1], [1 2 3])
%!error id=qarsim:llr:badOption qarsim_llr(0, 1, 'n0', -1)
%!error id=qarsim:llr:badOption qarsim_llr(0, 1, 'detector', 1.5)
%!error id=qarsim:llr:badOption qarsim_llr(0, 1, 'clip', 0)
%!error id=qarsim:llr:badOption qarsim_llr(0, 1, 'taps', 11)
%!error <^qarsim_llr: taps must be an integer from 2 to 10$> qarsim_llr(0, 1, 'taps', '3')
%!error id=qarsim:llr:optionPairs qarsim_llr(0, 1, 'n0')
%!error id=qarsim:llr:unknownOption qarsim_llr(0, 1, 'Bogus', 1)
