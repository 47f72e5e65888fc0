function w = ber_block_words(key, n)
  % The first n 32-bit words of one block: word i (from 0) is a keyed mix of
  % the counter i, in two rounds, so any block is computed alone, on any
  % process, in any order, with the same words.
  %   key: the block's key (ber_block_key), an integer-valued double in
  %        [0, 2^32)
  %   n:   how many words, at most 2^32; returns a 1 x n row of
  %        integer-valued doubles in [0, 2^32)
  k2 = ber_mix32(bitxor(key, 1779033703));
  c = (0:n - 1) + key;
  c = c - floor(c / 4294967296) * 4294967296;
  w = ber_mix32(bitxor(ber_mix32(c), k2));
end
