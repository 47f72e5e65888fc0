function varargout = ber_module_call(what, varargin)
  % One call of the qarsim module with its console text captured, for the
  % campaign's set-up calls (the channel, a probe per detector):
  %   [r1, ..., rn, text] = ber_module_call(what, kandata, h, ...)
  % returns the module's n results and, last, what it printed. A call the
  % module refuses (it prints "Quitting", or gives fewer results than asked
  % for) ends in the error qarsim:ber:moduleRefused (ber_module_refused)
  % with the module's own words.
  %   what:     what the call is for, in the message ('the channel')
  %   varargin: the arguments of qarsim, as qarsim takes them
  n = max(nargout - 1, 0);
  results = cell(1, n);
  failure = [];
  if n > 0
    text = evalc('try, [results{1:n}] = qarsim(varargin{:}); catch failure, end');
  else
    text = evalc('try, qarsim(varargin{:}); catch failure, end');
  end
  ber_module_refused(text, what);
  if ~isempty(failure)
    % No "Quitting", yet no results: say what the host said, and what the
    % module printed before it.
    error('qarsim:ber:moduleRefused', 'qarsim_ber: qarsim refused %s:\n%s%s', what, text, ...
          failure.message);
  end
  varargout = [results, {text}];
end

%!test
%! % A call the module serves: its results, and what it printed.
%! h = complex([1 0.5], [0 0]);
%! y = complex([1 -0.5 0.5 1.5], [0 0 0 0]);      % symbols 1 -1 1 1 through h
%! [paths, soft, text] = ber_module_call('the call', y, h, [], [], [-1 0]);
%! assert(paths, [1 -1 1 1]);
%! assert(soft, ones(1, 4));
%! assert(text, '');

%!test
%! % Refusals: the module's "Quitting" text, or no results without it;
%! % either way the error qarsim:ber:moduleRefused with its own words.
%! h = complex([1 0.5], [0 0]);
%! cases = {
%!   {complex(1, 1), ones(1, 10)},             '^qarsim_ber: qarsim refused the channel:\n Input Symbols and Channel impulse response must BOTH\n'
%!   {complex([1 2], [1 1]), h, [], [], 7},     '^qarsim_ber: qarsim refused the channel:\nSymmetrie= 7 , must be 0 or -1! Quitting'
%!   {complex(zeros(1, 0), zeros(1, 0)), h},    '^qarsim_ber: qarsim refused the channel:\n Input Parameter contains no data \n.+'
%! };
%! for i = 1:rows(cases)
%!   try
%!     [~, ~] = ber_module_call('the channel', cases{i, 1}{:});
%!     error('accepted: case %d', i);
%!   catch err
%!     assert(err.identifier, 'qarsim:ber:moduleRefused', err.message);
%!     assert(~isempty(regexp(err.message, cases{i, 2}, 'once')), err.message);
%!   end
%! end
%! % Text that says no "Quitting" passes.
%! ber_module_refused('hpoints= 150 20 10 Wrong for Interpolation doing Extrapolation.', 'x');
%! try
%!   ber_module_refused('Max Number of Taps exceeded  Quitting', 'the channel');
%!   error('accepted');
%! catch err
%!   assert(err.identifier, 'qarsim:ber:moduleRefused');
%!   assert(err.message, sprintf('qarsim_ber: qarsim refused the channel:\nMax Number of Taps exceeded  Quitting'));
%! end
