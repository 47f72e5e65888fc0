function args = ber_core_arguments(cfg, p, n0, o, blockLimit)
  % The arguments of the campaign core (qarsim_ber_core) for point p after
  % the operation: the settings vector, the detectors, the bin edges, the
  % channel and the h-points.
  %   cfg: ber_channel_setup's constants; p: the point (from 1); n0: its
  %   noise variance; o: the options; blockLimit: the blocks the point may
  %   count (its task's share)
  settings = [cfg.seed, p, cfg.block, cfg.taps, cfg.ninit, cfg.nout, cfg.offset, o.alpha, n0, ...
              o.min_errors, blockLimit, cfg.kind, cfg.doppler, cfg.csi, o.interpolation, ...
              cfg.csi_error, cfg.snapshots];
  hpoints = zeros(1, 0);
  if cfg.kind == 2
    hpoints = cfg.hpoints;
  end
  args = {settings, double(cfg.detectors), double(cfg.edges), cfg.channel, hpoints};
end
