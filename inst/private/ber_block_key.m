function key = ber_block_key(seed, point, block)
  % The key of one block of a campaign: the seed, the point and the block
  % index absorbed one after the other by a bijective mix, so that different
  % triples give unrelated keys.
  %   seed:  integer in [0, 2^32)
  %   point: the point's position in the campaign, integer in [1, 2^32)
  %   block: the block's index within the point, from 0, below 2^32
  key = ber_mix32(bitxor(2246822519, seed));
  key = ber_mix32(bitxor(key, point));
  key = ber_mix32(bitxor(key, block));
end
