% QARSIM  Binary trellis detector with soft output (MEX module).
%
%   [paths, soft, cir] = qarsim(kandata, h, init, out, flags, hpoints)
