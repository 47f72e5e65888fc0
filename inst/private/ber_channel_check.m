function h = ber_channel_check(h, o)
  % Checks the channel argument of a campaign against its options and the
  % module's tap limits (qarsim_limits), and gives it in the form the
  % module takes: double, a vector as a row, one tap with a second tap of
  % zero. Refusals raise qarsim:ber:badChannel.
  %   h: the caller's channel: a vector of taps, a taps x snapshots matrix
  %      or one CIR per sample; [] for a fading channel
  %   o: the checked options (ber_options); o.profile nonempty means a
  %      fading channel
  %   returns h as the detector gets it ([] for a fading channel)
  lim = qarsim_limits();
  fading = ~isempty(o.profile);
  if isempty(h) && (isnumeric(h) || islogical(h))
    if ~fading
      bad('qarsim_ber: h = [] stands for a fading channel and needs ''profile'', its tap powers in dB');
    end
    h = [];
    return;
  end
  if fading
    bad('qarsim_ber: a fading channel is h = [] with ''profile''; give either h or the profile');
  end
  if ~isnumeric(h) || ~all(isfinite(h(:)))
    bad('qarsim_ber: h must be a finite numeric vector or matrix');
  end
  if ndims(h) > 2
    bad('qarsim_ber: h must be a vector or a matrix, not an array of %d dimensions', ndims(h));
  end
  h = full(double(h));
  if isvector(h)
    h = h(:).';
    if numel(h) > lim.vector_taps(2)
      bad(['qarsim_ber: a vector h holds 1 to %d taps (the module takes %d to %d taps; one tap ' ...
           'is given to it with a second tap of zero)'], lim.vector_taps(2), lim.vector_taps(1), ...
          lim.vector_taps(2));
    end
    if numel(h) < lim.vector_taps(1)
      % One tap: the detector gets a second tap of zero (a trellis of two
      % states that decides sample by sample).
      h(lim.vector_taps(1)) = 0;
    end
  elseif size(h, 1) > lim.matrix_taps(2)
    bad('qarsim_ber: a matrix h holds %d to %d taps (rows)', lim.matrix_taps(1), lim.matrix_taps(2));
  end
end

function bad(varargin)
  error('qarsim:ber:badChannel', varargin{:});
end
