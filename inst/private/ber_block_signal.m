function [bits, y] = ber_block_signal(cfg, point, block, sigma)
  % The bits sent in one block and the samples received, from the block's
  % own key: the same on every process and whatever ran before.
  %   cfg:   the campaign's constants (qarsim_ber): seed, block (samples),
  %          taps, cir (taps x block, tap 1 weighting the newest symbol),
  %          ninit, nout (known symbols at the start and the end: bit 0),
  %          alphabet (symbol values of bit 0 and bit 1)
  %   point: the point's position in the campaign (from 1)
  %   block: the block's index within the point (from 0)
  %   sigma: noise standard deviation per real dimension
  %   bits:  1 x block, the bits sent (0 or 1)
  %   y:     1 x block complex, the samples received
  ndata = cfg.block;
  taps = cfg.taps;
  nbits = ndata + taps - 1;
  nwords = ceil(nbits / 32);
  % Words 2i and 2i+1 (from 0) give the noise of sample i, the words from
  % 2 * ndata on the bits, 32 to a word, least significant first.
  w = ber_block_words(ber_block_key(cfg.seed, point, block), 2 * ndata + nwords);
  b = bitand(floor(w(2 * ndata + 1:end).' ./ 2 .^ (0:31)), 1).';
  b = b(1:nbits);
  % The taps - 1 bits before the block, then the block's own.
  if cfg.ninit > 0
    % A known start: the trellis starts in state 0.
    b(1:taps - 1 + cfg.ninit) = 0;
  end
  if cfg.nout > 0
    b(end - cfg.nout + 1:end) = 0;
  end
  bits = b(taps:end);
  s = cfg.alphabet(b + 1);
  y = complex(zeros(1, ndata), zeros(1, ndata));
  for k = 1:taps
    y = y + cfg.cir(k, :) .* s(taps - k + 1:taps - k + ndata);
  end
  % Box-Muller: one pair of uniforms in (0, 1) per sample gives the real
  % and the imaginary part of its noise.
  u1 = (w(1:2:2 * ndata) + 0.5) / 4294967296;
  u2 = (w(2:2:2 * ndata) + 0.5) / 4294967296;
  r = sigma * sqrt(-2 * log(u1));
  angle = 2 * pi * u2;
  y = complex(real(y) + r .* cos(angle), imag(y) + r .* sin(angle));
end
