function s = ber_speedup_work(seconds)
  % A job of plain arithmetic on data that stay in the cache, about the
  % given seconds long on one idle core: what the machine gives a process
  % when n of them run at once, without any of the campaign's work.
  %   seconds: the job's length on one idle core (about), a double
  %   s: a checksum, so that nothing is optimised away
  x = (1:4000) / 4000;
  s = 0;
  for i = 1:round(28000 * seconds)
    x = sin(x) + 0.5;
    s = s + x(1);
  end
end
