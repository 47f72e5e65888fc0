function [bits, y, cir, given] = qarsim_ber_block(settings, point, block)
% QARSIM_BER_BLOCK  One block of a campaign, exactly as qarsim_ber drew it.
%
%   [bits, y, cir, given] = qarsim_ber_block(r.settings, point, block)
%
%   Draws block `block` (from 0) of point `point` (from 1, the row of
%   r.ebn0_db) of the campaign whose result is r, from the same key (seed,
%   point, block) and with the same generator, so that a block that went
%   wrong can be looked at, and decoded again:
%     bits   1 x block, the bits sent (0 or 1; known tail bits are 0)
%     y      1 x block complex, the samples received (channel and noise)
%     cir    taps x block complex, the true CIR of every sample (tap 1
%            weighting the newest symbol)
%     given  what the detector was given: for a fixed channel h itself (a
%            vector as a column, a single tap with a second tap of zero);
%            for a fading channel the CIR of every sample ('csi',
%            'perfect'), the snapshots ('snapshots', placed as
%            r.settings.hpoints and 'interpolation' say) or the one
%            snapshot of the block's centre ('static')
%   so that qarsim(y, given, init, out, flags, hpoints) with the
%   campaign's tails, flags and h-points decides as the campaign did.
%
%   Example:
%     r = qarsim_ber([1 0.5], 4, 'max_bits', 1e4, 'progress', false);
%     [bits, y] = qarsim_ber_block(r.settings, 1, 0);
%     paths = qarsim(y, [1 0.5], [], [], -1);
%     errors = sum((paths > 0) ~= bits)
%
%   See also qarsim_ber, qarsim.

  if nargin ~= 3
    error('qarsim:ber_block:arguments', 'qarsim_ber_block: needs settings, point and block');
  end
  needed = {'h', 'n0', 'seed', 'block', 'tails', 'detector', 'symbols', 'alpha', 'hpoints', ...
            'interpolation', 'calibration', 'min_errors', 'generator'};
  if ~isstruct(settings) || ~isscalar(settings) || ~all(isfield(settings, needed))
    error('qarsim:ber_block:settings', 'qarsim_ber_block: settings must be the settings of a qarsim_ber result');
  end
  if ~strcmp(settings.generator, qarsim_ber_core(3))
    error('qarsim:ber_block:generator', 'qarsim_ber_block: the campaign was drawn by another generator (%s)', ...
          settings.generator);
  end
  npoints = numel(settings.n0);
  if ~isnumeric(point) || ~isscalar(point) || point ~= floor(point) || point < 1 || point > npoints
    error('qarsim:ber_block:point', 'qarsim_ber_block: point must be a whole number from 1 to %d', npoints);
  end
  if ~isnumeric(block) || ~isscalar(block) || block ~= floor(block) || block < 0 || block > 4294967295
    error('qarsim:ber_block:block', 'qarsim_ber_block: block must be a whole number from 0 to 2^32-1');
  end
  o = settings;
  o.progress = false;
  if ~isfield(o, 'profile')
    o.profile = [];
  end
  cfg = ber_channel_setup(ber_channel_check(settings.h, o), o);
  args = ber_core_arguments(cfg, double(point), settings.n0(point), o, Inf);
  [bits, y, cir, given] = qarsim_ber_core(2, args{:}, double(block));
  if cfg.kind == 1
    given = cfg.h;
  end
end

%!shared h3
%! h3 = complex([0.75 0.45 -0.30], [0.20 -0.35 0.25]);

%!test
%! % A block as drawn: the samples are the channel's output of the bits plus
%! % noise of the point's variance, and qarsim on them decides as the
%! % campaign counted.
%! r = qarsim_ber(h3, [3 9], 'detector', [0 2], 'block', 300, 'max_bits', 3000, 'min_errors', Inf, ...
%!                'progress', false, 'tails', [2 1]);
%! errors = zeros(2, 2);
%! dump = getenv('QARSIM_DUMP');
%! setenv('QARSIM_DUMP', '0');
%! for p = 1:2
%!   for b = 0:r.blocks(p, 1) - 1
%!     [bits, y, cir, given] = qarsim_ber_block(r.settings, p, b);
%!     assert(isequal(size(cir), [3 300]) && isequal(given, h3.'));
%!     s = 2 * [0 0 bits] - 1;
%!     s(1:4) = -1;  % the known start: the symbols before the block too
%!     clean = h3(1) * s(3:end) + h3(2) * s(2:end - 1) + h3(3) * s(1:end - 2);
%!     noise = y - clean;
%!     assert(abs(mean(abs(noise) .^ 2) / r.settings.n0(p) - 1) < 0.35);
%!     for d = 1:2
%!       paths = qarsim(y, given, -ones(1, 2), -ones(1, 1), [-1 r.detector(d) 1 0 0]);
%!       errors(p, d) = errors(p, d) + sum((paths(3:299) > 0) ~= bits(3:299));
%!     end
%!   end
%! end
%! setenv('QARSIM_DUMP', dump);
%! assert(isequal(errors, r.errors));

%!test
%! % A channel that the campaign shaped before the detector got it: one tap
%! % (given with a second tap of zero) and a column of taps (as a row), the
%! % block as the campaign of [h 0] and of the row draws it.
%! args = {5, 'block', 50, 'max_bits', 100, 'progress', false, 'workers', 1};
%! one = qarsim_ber(complex(0.8, 0.3), args{:});
%! two = qarsim_ber(complex([0.8 0], [0.3 0]), args{:});
%! [bits, y, cir, given] = qarsim_ber_block(one.settings, 1, 0);
%! [bits2, y2, cir2, given2] = qarsim_ber_block(two.settings, 1, 0);
%! assert(isequal(bits, bits2) && isequal(y, y2) && isequal(cir, cir2) && isequal(given, given2));
%! assert(size(cir), [2 50]);
%! column = qarsim_ber(h3.', args{:});
%! row = qarsim_ber(h3, args{:});
%! [~, y, cir] = qarsim_ber_block(column.settings, 1, 0);
%! [~, y2, cir2] = qarsim_ber_block(row.settings, 1, 0);
%! assert(isequal(y, y2) && isequal(cir, cir2));

%!error <settings of a qarsim_ber result> qarsim_ber_block(struct('a', 1), 1, 0)
%!error <point must be> qarsim_ber_block(qarsim_ber([1 0.5], 2, 'max_bits', 100, 'progress', false).settings, 2, 0)
