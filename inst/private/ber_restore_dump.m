function ber_restore_dump(saved)
  % Gives QARSIM_DUMP back the value saved before a campaign switched the
  % module's matrix dump off; an empty value unsets it.
  %   saved: the value getenv('QARSIM_DUMP') gave before, a string
  if isempty(saved) && exist('unsetenv', 'builtin')
    unsetenv('QARSIM_DUMP');
  else
    setenv('QARSIM_DUMP', saved);
  end
end
