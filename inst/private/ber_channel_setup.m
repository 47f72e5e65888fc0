function cfg = ber_channel_setup(h, o)
  % The constants every block of a campaign needs: the channel as the
  % campaign core takes it (fixed taps, the CIR per sample that qarsim
  % forms from a matrix h, or a fading profile), and the energy per bit.
  %   h: the channel as ber_channel_check gives it ([] with o.profile: fading)
  %   o: the checked options (ber_options)
  %   cfg: struct with seed, block, hpoints, ninit, nout, alphabet, offset,
  %     init, out, flags, detectors, edges, taps (the detector's), kind
  %     (0 fixed taps, 1 a CIR per sample, 2 fading), channel (what the core
  %     takes), h (what qarsim takes; [] for fading), fading ([] or the
  %     powers and K factors), doppler, csi (0 perfect, 1 snapshots,
  %     2 static), snapshots, csi_error, eb
  cfg.seed = o.seed;
  cfg.block = o.block;
  cfg.hpoints = double(o.hpoints(:).');
  cfg.ninit = o.tails(1);
  cfg.nout = o.tails(2);
  if strcmp(o.symbols, 'bpsk')
    cfg.alphabet = [-1 1];
    offset = -1;
    energy = 1;
  else
    cfg.alphabet = [0 1];
    offset = 0;
    energy = 0.5;
  end
  cfg.offset = offset;
  cfg.init = cfg.alphabet(1) * ones(1, cfg.ninit);
  cfg.out = cfg.alphabet(1) * ones(1, cfg.nout);
  cfg.flags = [offset 1 o.alpha o.interpolation 0];
  cfg.detectors = o.detector;
  cfg.edges = o.calibration;
  cfg.fading = [];
  cfg.doppler = 0;
  cfg.csi = 0;
  cfg.snapshots = 1;
  cfg.csi_error = 0;
  if isempty(h) && ~isempty(o.profile)
    % A fading channel: the profile's tap powers, the K factors.
    paths = numel(o.profile);
    power = 10 .^ (double(o.profile(:).') / 10);
    rice = o.rice;   % one K factor per tap (ber_options)
    cfg.taps = max(paths, 2);
    cfg.kind = 2;
    cfg.channel = [power; rice];
    cfg.fading = struct('power', power, 'rice', rice);
    cfg.doppler = o.doppler;
    cfg.csi = find(strcmp(o.csi, {'perfect', 'snapshots', 'static'})) - 1;
    cfg.snapshots = o.snapshots;
    cfg.csi_error = o.csi_error;
    cfg.h = [];
    % Eb on the profile's mean energy: the mean of |h_k|^2 is the tap's
    % power, for Rayleigh and Rician taps alike.
    cfg.eb = energy * sum(power);
    if ~(cfg.eb > 0)
      error('qarsim:ber:badChannel', 'qarsim_ber: the profile has no energy');
    end
    return;
  end
  if isvector(h)
    % A row of 2 to 9 taps (ber_channel_check gives one tap a second tap
    % of zero).
    cfg.taps = numel(h);
    cfg.kind = 0;
    cfg.h = complex(real(h), imag(h));
    cfg.channel = cfg.h;
    cir = repmat(cfg.h.', 1, o.block);
  else
    taps = size(h, 1);
    cfg.taps = taps;
    cfg.kind = 1;
    cfg.h = complex(real(h), imag(h));
    restore = ber_dump_off(); %#ok<NASGU>
    probe = complex(zeros(1, o.block), ones(1, o.block));
    [~, ~, cir, text] = ber_module_call('the channel', probe, cfg.h, cfg.init, cfg.out, ...
                                        [offset 0 1 o.interpolation 0], cfg.hpoints);
    if ~isequal(size(cir), [taps o.block])
      error('qarsim:ber:moduleRefused', 'qarsim_ber: qarsim refused the channel:\n%s', text);
    end
    if ~isempty(text) && o.progress
      % What the module says about the snapshots (their placement), once
      % here rather than with every block.
      fprintf('qarsim_ber: qarsim says about this channel:\n%s', text);
    end
    % The core is given the CIR of every sample, as qarsim forms it.
    cfg.channel = complex(real(cir), imag(cir));
  end
  cfg.eb = energy * mean(sum(abs(cir) .^ 2, 1));
  if ~(cfg.eb > 0)
    error('qarsim:ber:badChannel', 'qarsim_ber: the channel has no energy');
  end
end
