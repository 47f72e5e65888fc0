function x = ber_mix32(x)
  % Mixes 32-bit words into 32-bit words: a bijection of the integers
  % 0 .. 2^32-1 (two xor-shifts and two odd multipliers, alternating),
  % computed with exact integer arithmetic in doubles, hence the same on
  % every machine and in every process.
  %   x: array of integer-valued doubles in [0, 2^32); returns the mixed
  %      words, an array of the same shape and kind.
  x = bitxor(x, floor(x / 65536));
  x = mulmod32(x, 34283, 51819);   % times 0x85ebca6b
  x = bitxor(x, floor(x / 8192));
  x = mulmod32(x, 49842, 44597);   % times 0xc2b2ae35
  x = bitxor(x, floor(x / 65536));
end

function y = mulmod32(x, high, low)
  % (x * (high * 2^16 + low)) mod 2^32 with no intermediate above 2^50,
  % so every step is exact in doubles.
  %   x: integer-valued doubles in [0, 2^32); high, low: 16-bit halves.
  t = x * high;
  a = x * low + (t - floor(t / 65536) * 65536) * 65536;
  y = a - floor(a / 4294967296) * 4294967296;
end
