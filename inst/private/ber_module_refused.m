function ber_module_refused(text, what)
  % Turns a refusal of the qarsim module into an error: the module refuses
  % a call by printing a message that ends in "Quitting" and returning no
  % results; this raises the error qarsim:ber:moduleRefused with the
  % module's own words instead, so that a campaign never ends in the host's
  % complaint about missing results. Text without "Quitting" passes.
  %   text: what the module printed during the call (evalc)
  %   what: what the call was for, as the message says it, e.g. 'the
  %         channel': "qarsim_ber: qarsim refused the channel:" followed by
  %         the module's text
  if ~isempty(strfind(text, 'Quitting'))
    error('qarsim:ber:moduleRefused', 'qarsim_ber: qarsim refused %s:\n%s', what, text);
  end
end
