function lim = qarsim_limits(taps)
  % The limits of the qarsim module that the campaign functions need, held
  % here once: the checks of qarsim_ber, the calibration of the campaign
  % engine and qarsim_llr read them from this struct rather than restating
  % them.
  %   taps: optional, the number of CIR taps of a channel (2 to 10); with
  %         it the struct also gives the tails of that trellis
  %   lim:  struct with
  %     .detectors:     [0 1 2], the detector kinds (flag 2): hard Viterbi,
  %                     soft-output Viterbi, Max-Log-MAP
  %     .vector_taps:   [2 9], the least and the most taps of a vector h
  %                     (the module refuses a vector of 10 or more)
  %     .matrix_taps:   [2 10], the least and the most rows of a matrix h
  %                     (snapshots or one CIR per sample): the trellis has
  %                     at most 2^9 = 512 states
  %     .profile_taps:  [1 10], the least and the most taps of a fading
  %                     channel's power-delay profile (one tap is given to
  %                     the module with a second tap of zero)
  %     .doppler_below: 0.5, the bound (excluded) on the normalised Doppler
  %                     fD*T: a tap is sampled once per symbol, and at 0.5
  %                     its spectrum would reach half the sampling rate
  %     .map_tail:      1, the last samples of a block at which Max-Log-MAP
  %                     forms no reliability (it leaves the last one at 0.0)
  %     with taps also:
  %     .states:        S = 2^(taps-1), the trellis states
  %     .sova_tail:     max(floor(S/4), taps-1), the last samples of a
  %                     block at which the soft-output Viterbi detector
  %                     forms no reliability (it sets them to 1.0: no
  %                     competing path can differ there)
  lim.detectors = [0 1 2];
  lim.vector_taps = [2 9];
  lim.matrix_taps = [2 10];
  lim.profile_taps = [1 10];
  lim.doppler_below = 0.5;
  lim.map_tail = 1;
  if nargin >= 1
    if ~isnumeric(taps) || ~isscalar(taps) || taps ~= floor(taps) ...
        || taps < lim.matrix_taps(1) || taps > lim.matrix_taps(2)
      error('qarsim:limits:badTaps', 'qarsim_limits: taps must be a whole number from %d to %d', ...
            lim.matrix_taps(1), lim.matrix_taps(2));
    end
    lim.states = 2 ^ (taps - 1);
    lim.sova_tail = max(floor(lim.states / 4), taps - 1);
  end
end

%!test
%! % The tails against the trellis sizes, literally: S = 2 .. 512.
%! taps = 2:10;
%! sova = [1 2 3 4 8 16 32 64 128];
%! for k = 1:numel(taps)
%!   lim = qarsim_limits(taps(k));
%!   assert([lim.states, lim.sova_tail, lim.map_tail], [2 ^ (taps(k) - 1), sova(k), 1]);
%! end
%! lim = qarsim_limits();
%! assert(~isfield(lim, 'sova_tail'));
%! assert([lim.vector_taps, lim.matrix_taps, lim.profile_taps], [2 9 2 10 1 10]);

%!test
%! % The soft-output detector's tail as the module forms it: 1.0 exactly
%! % at the last sova_tail samples of a noisy block, and nowhere before
%! % them; Max-Log-MAP leaves only its last sample at 0.0.
%! for taps = [2 3 5 7]
%!   lim = qarsim_limits(taps);
%!   n = 300;
%!   h = complex(0.9 .^ (0:taps - 1), 0.3 * cos(1:taps));
%!   s = 2 * mod(floor((1:n) * 0.7548776662), 2) - 1;
%!   y = complex(filter(h, 1, s) + 0.4 * sin((1:n) * 12.9898), 0.4 * cos((1:n) * 78.233));
%!   [~, soft] = qarsim(y, h, [], [], [-1 1 1]);
%!   assert(all(soft(end - lim.sova_tail + 1:end) == 1));
%!   assert(soft(end - lim.sova_tail) ~= 1);
%!   evalc('[~, soft] = qarsim(y, h, [], [], [-1 2]);');
%!   assert(soft(end - lim.map_tail + 1:end), 0);
%!   assert(all(soft(1:end - lim.map_tail) > 0));
%! end

%!test
%! % The module's own refusals at the tap limits.
%! lim = qarsim_limits();
%! y = complex(ones(1, 50), ones(1, 50));
%! text = evalc('qarsim(y, complex(ones(1, lim.vector_taps(2) + 1), 0), [], [], -1);');
%! assert(~isempty(strfind(text, 'Quitting')));
%! text = evalc('p = qarsim(y, complex(ones(1, lim.vector_taps(2)), 0), [], [], [-1 0]);');
%! assert(isempty(strfind(text, 'Quitting')) && numel(p) == 50);
%! text = evalc('p = qarsim(y, complex(ones(lim.matrix_taps(2), 50), 0), [], [], [-1 0]);');
%! assert(isempty(strfind(text, 'Quitting')) && numel(p) == 50);

%!error id=qarsim:limits:badTaps qarsim_limits(11)
%!error id=qarsim:limits:badTaps qarsim_limits(1)
