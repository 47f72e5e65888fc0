function test_ber_generator()
  % The campaign's generator against a plain statement of it in m-code
  % (below): its words, bits and Gaussian values bit for bit, under
  % whichever variant QARSIM_KERNEL chooses; and one block of a campaign
  % (qarsim_ber_block) rebuilt from them, sample for sample.
  for key = {[1 1 0 1], [0 7 123456 0], [4294967295 4294967295 4294967295 3]}
    k = key{1};
    words = qarsim_ber_core(5, k(1), k(2), k(3), k(4), 1000, 200);
    assert(isequal(words, oracle_words(k(1), k(2), k(3), k(4), 1000:1199)));
    g = qarsim_ber_core(4, k(1), k(2), k(3), k(4), 17, 301);
    [re, im] = oracle_gaussian(k(1), k(2), k(3), k(4), 17:317);
    assert(isequal(real(g), re) && isequal(imag(g), im));
  end
  % A campaign's block: bits, then the channel's output plus the noise.
  h = complex([0.75 0.45 -0.30], [0.20 -0.35 0.25]);
  r = qarsim_ber(h, [2 6], 'block', 97, 'max_bits', 500, 'progress', false, 'seed', 42, ...
                 'tails', [0 2]);
  for p = 1:2
    for b = [0 3]
      [bits, y] = qarsim_ber_block(r.settings, p, b);
      all = oracle_bits(42, p, b, 0, 97 + 2);
      all(end - 1:end) = 0;
      assert(isequal(bits, all(3:end)));
      symbols = 2 * all - 1;
      yr = zeros(1, 97);
      yi = zeros(1, 97);
      for k = 1:3
        yr = yr + real(h(k)) * symbols(4 - k:end - k + 1);
        yi = yi + imag(h(k)) * symbols(4 - k:end - k + 1);
      end
      [nr, ni] = oracle_gaussian(42, p, b, 1, 0:96, sqrt(r.settings.n0(p) / 2));
      assert(isequal(real(y), yr + nr) && isequal(imag(y), yi + ni));
    end
  end
  assert(r.settings.generator, 'qarsim-cbrng 1: fmix32 x2 words, Box-Muller with own log and sincos');
end

% ---------------------------------------------------------------------------
% The generator in plain m-code: 32-bit integer arithmetic done exactly in
% doubles, the logarithm and the sine and cosine from the same basic
% operations in the same order as the module's.

function x = mix(x)
  x = bitxor(x, floor(x / 65536));
  x = mulmod(x, 34283, 51819);   % times 0x85ebca6b
  x = bitxor(x, floor(x / 8192));
  x = mulmod(x, 49842, 44597);   % times 0xc2b2ae35
  x = bitxor(x, floor(x / 65536));
end

function y = mulmod(x, high, low)
  % (x * (high * 2^16 + low)) mod 2^32, every step exact in doubles.
  t = x * high;
  a = x * low + (t - floor(t / 65536) * 65536) * 65536;
  y = a - floor(a / 4294967296) * 4294967296;
end

function [ka, kb] = stream_key(seed, point, block, stream)
  a = mix(bitxor(seed, 2654435769));     % 0x9e3779b9
  a = mix(bitxor(a, point));
  a = mix(bitxor(a, block));
  b = mix(bitxor(seed, 2135587861));     % 0x7f4a7c15
  b = mix(bitxor(b, point));
  b = mix(bitxor(b, block));
  ka = mix(bitxor(a, mod(1663821227 * (stream + 1), 4294967296)));   % 0x632be5ab
  kb = mix(bitxor(b, mod(2232777461 * (stream + 1), 4294967296)));   % 0x85157af5
end

function w = oracle_words(seed, point, block, stream, index)
  [ka, kb] = stream_key(seed, point, block, stream);
  w = mix(bitxor(mix(bitxor(index, ka)), kb));
end

function bits = oracle_bits(seed, point, block, stream, count)
  w = oracle_words(seed, point, block, stream, 0:ceil(count / 32) - 1);
  bits = reshape(bitand(floor(w(:) ./ 2 .^ (0:31)), 1).', 1, []);
  bits = bits(1:count);
end

function l = oracle_log(w)
  % log((w + 0.5) / 2^32): v = f 2^e with f in [0.5, 1), so the mantissa
  % 2f lies in [1, 2) and the exponent is e - 1.
  [f, e] = log2(w + 0.5);
  m = 2 * f;
  e = e - 1;
  if m > 1.41421356237309504880
    m = m * 0.5;
    e = e + 1;
  end
  fm = m - 1;
  s = fm / (2 + fm);
  z = s * s;
  p = 2 / 17;
  for c = [2/15 2/13 2/11 2/9 2/7 2/5 2/3]
    p = p * z + c;
  end
  p = p * z;
  logm = 2 * s + s * p;
  n = e - 32;
  l = n * 6.93147180369123816490e-01 + (n * 1.90821492927058770002e-10 + logm);
end

function [s, c] = oracle_sincos(t)
  q = floor(4 * t + 0.5);
  a = (t - q * 0.25) * 6.28318530717958647692;
  z = a * a;
  ps = -1 / 1307674368000;
  for k = [1/6227020800 -1/39916800 1/362880 -1/5040 1/120 -1/6]
    ps = ps * z + k;
  end
  sn = a + a * z * ps;
  pc = 1 / 20922789888000;
  for k = [-1/87178291200 1/479001600 -1/3628800 1/40320 -1/720 1/24 -1/2]
    pc = pc * z + k;
  end
  cs = 1 + z * pc;
  switch mod(q, 4)
    case 0
      s = sn; c = cs;
    case 1
      s = cs; c = -sn;
    case 2
      s = -sn; c = -cs;
    otherwise
      s = -cs; c = sn;
  end
end

function [re, im] = oracle_gaussian(seed, point, block, stream, samples, scale)
  % Sample i: words 2i and 2i+1 of the stream.
  if nargin < 6
    scale = 1;
  end
  re = zeros(1, numel(samples));
  im = zeros(1, numel(samples));
  w = oracle_words(seed, point, block, stream, reshape([2 * samples; 2 * samples + 1], 1, []));
  for i = 1:numel(samples)
    amplitude = scale * sqrt(-2 * oracle_log(w(2 * i - 1)));
    [s, c] = oracle_sincos((w(2 * i) + 0.5) * (1 / 4294967296));
    re(i) = amplitude * c;
    im(i) = amplitude * s;
  end
end
