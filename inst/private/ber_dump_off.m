function restore = ber_dump_off()
  % Switches the module's matrix dump off (QARSIM_DUMP=0) for a campaign's
  % calls in this process.
  %   returns the onCleanup object that gives QARSIM_DUMP back the value it
  %   had before (ber_restore_dump) when it is cleared, also after a failure
  saved = getenv('QARSIM_DUMP');
  restore = onCleanup(@() ber_restore_dump(saved));
  setenv('QARSIM_DUMP', '0');
end
