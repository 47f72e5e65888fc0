function [pb, name] = ber_bound(ebn0_db, settings)
  % The bit error rate that binary transmission over a campaign's channel
  % reaches at best, for the plot beside the measured one.
  %   ebn0_db:  array of Eb/N0 values in dB
  %   settings: r.settings of a campaign (qarsim_ber): symbols, and for a
  %             fading channel profile (tap powers in dB) and rice (K
  %             factors, one per tap); a result without profile, or with
  %             it empty, is a fixed channel
  %   pb:       the bound at each Eb/N0, shaped like ebn0_db
  %   name:     its legend text
  % A fixed channel: one tap without interference, 0.5 erfc(sqrt(Eb/N0))
  % for 'bpsk' and 0.5 erfc(sqrt(Eb/N0/2)) for 'onoff' (half the distance).
  % A fading channel: the matched-filter bound, the error rate of one bit
  % received alone through all the taps and combined at maximal ratio:
  % L-branch maximal-ratio combining of independent branches whose mean
  % shares of Eb are the profile's powers over their sum (Eb/N0 is defined
  % on the profile's mean energy). For one Rayleigh tap that is
  % 0.5 (1 - sqrt(g / (1 + g))), g = Eb/N0; in general the exact integral
  % of the product of the branches' moment generating functions,
  %   pb = 1/pi * integral over (0, pi/2) of prod_k M_k(1 / sin(t)^2) dt,
  % M_k(s) = (1+K)/(1+K+s g_k) exp(-K s g_k / (1+K+s g_k)) for a tap of
  % mean g_k and K factor K (Rayleigh: K = 0), on a fixed grid.
  g = 10 .^ (double(ebn0_db) / 10);
  onoff = strcmp(settings.symbols, 'onoff');
  if onoff
    g = g / 2;
  end
  profile = [];
  if isfield(settings, 'profile')
    profile = settings.profile;
  end
  if isempty(profile)
    pb = 0.5 * erfc(sqrt(g));
    if onoff
      name = 'bound, one tap: Q(sqrt(Eb/N0))';
    else
      name = 'bound, one tap: Q(sqrt(2 Eb/N0))';
    end
    return;
  end
  powers = 10 .^ (profile(:).' / 10);
  shares = powers / sum(powers);
  taps = numel(shares);
  rice = zeros(1, taps);
  if isfield(settings, 'rice') && ~isempty(settings.rice)
    rice = settings.rice(:).' .* ones(1, taps);
  end
  if all(rice == 0)
    kind = 'Rayleigh';
  elseif all(rice == rice(1))
    kind = sprintf('Rician K = %g', rice(1));
  else
    kind = 'Rician';
  end
  if taps == 1
    name = sprintf('bound, %s, one tap', kind);
  else
    name = sprintf('matched-filter bound, %s, %d taps', kind, taps);
  end
  if taps == 1 && rice(1) == 0
    % 0.5 (1 - mu) with mu = sqrt(g / (1 + g)), written without the
    % cancellation of 1 - mu at high g: 1 - mu = (1 - mu^2) / (1 + mu).
    mu = sqrt(g ./ (1 + g));
    pb = 0.5 ./ ((1 + g) .* (1 + mu));
    return;
  end
  % Composite Simpson's rule over t in (0, pi/2]; the integrand goes to 0
  % at t = 0 for every tap with a finite K.
  n = 2000;
  t = linspace(0, pi / 2, n + 1);
  w = [1, repmat([4 2], 1, n / 2 - 1), 4, 1] * (pi / 2) / (3 * n);
  s = 1 ./ sin(t(2:end)) .^ 2;
  pb = zeros(size(g));
  for i = 1:numel(g)
    product = ones(1, n);
    for k = 1:taps
      x = s * g(i) * shares(k);
      product = product .* (1 + rice(k)) ./ (1 + rice(k) + x) ...
                .* exp(-rice(k) * x ./ (1 + rice(k) + x));
    end
    pb(i) = sum(w(2:end) .* product) / pi;
  end
end

%!test
%! % A fixed channel: the bound of one tap; a result without a profile
%! % field (saved before it existed) too.
%! x = [-2 0 3 7 10];
%! [pb, name] = ber_bound(x, struct('symbols', 'bpsk', 'profile', []));
%! assert(pb, 0.5 * erfc(sqrt(10 .^ (x / 10))), 1e-15);
%! assert(name, 'bound, one tap: Q(sqrt(2 Eb/N0))');
%! [pb, name] = ber_bound(x, struct('symbols', 'onoff'));
%! assert(pb, 0.5 * erfc(sqrt(10 .^ (x / 10) / 2)), 1e-15);
%! assert(name, 'bound, one tap: Q(sqrt(Eb/N0))');

%!test
%! % One Rayleigh tap: 0.5 (1 - sqrt(g / (1 + g))), also at 100 dB where
%! % the plain formula loses every digit; the integral agrees with it.
%! x = [0 10 20 30 100];
%! g = 10 .^ (x / 10);
%! [pb, name] = ber_bound(x, struct('symbols', 'bpsk', 'profile', 3, 'rice', 0));
%! assert(pb(1:4), 0.5 * (1 - sqrt(g(1:4) ./ (1 + g(1:4)))), -1e-9);
%! assert(pb(5), 1 / (4 * g(5)), -1e-9);
%! assert(name, 'bound, Rayleigh, one tap');
%! % The integral (two taps, one of them without power to speak of).
%! q = ber_bound(x(1:4), struct('symbols', 'bpsk', 'profile', [0 -400], 'rice', [0 0]));
%! assert(q, pb(1:4), -1e-9);
%! q = ber_bound(x, struct('symbols', 'onoff', 'profile', 0, 'rice', 0));
%! assert(q, 0.5 * (1 - sqrt(g / 2 ./ (1 + g / 2))), -1e-6);

%!test
%! % Maximal-ratio combining of L branches, in closed form: equal powers,
%! % ((1-mu)/2)^L sum_k C(L-1+k, k) ((1+mu)/2)^k with mu of g/L; distinct
%! % powers g_k, sum_k pi_k (1 - mu_k)/2, pi_k = prod_{i~=k} g_k/(g_k-g_i).
%! x = [0 5 10 20 30];
%! g = 10 .^ (x / 10);
%! for L = [2 3 5]
%!   mu = sqrt(g / L ./ (1 + g / L));
%!   closed = zeros(size(g));
%!   for k = 0:L - 1
%!     closed = closed + nchoosek(L - 1 + k, k) * ((1 + mu) / 2) .^ k;
%!   end
%!   closed = closed .* ((1 - mu) / 2) .^ L;
%!   [pb, name] = ber_bound(x, struct('symbols', 'bpsk', 'profile', zeros(1, L), 'rice', zeros(1, L)));
%!   assert(pb, closed, -1e-8);
%!   assert(name, sprintf('matched-filter bound, Rayleigh, %d taps', L));
%! end
%! profile = [0 -3 -7.5];
%! p = 10 .^ (profile / 10);
%! p = p / sum(p);
%! closed = zeros(size(g));
%! for k = 1:3
%!   others = setdiff(1:3, k);
%!   weight = prod(p(k) ./ (p(k) - p(others)));
%!   closed = closed + weight * 0.5 * (1 - sqrt(g * p(k) ./ (1 + g * p(k))));
%! end
%! pb = ber_bound(x, struct('symbols', 'bpsk', 'profile', profile, 'rice', [0 0 0]));
%! assert(pb(1:4), closed(1:4), -1e-7);

%!test
%! % Rician: between Rayleigh and no fading, and no fading as K grows.
%! x = [0 4 8 12];
%! awgn = 0.5 * erfc(sqrt(10 .^ (x / 10)));
%! rayleigh = ber_bound(x, struct('symbols', 'bpsk', 'profile', 0, 'rice', 0));
%! [k3, name] = ber_bound(x, struct('symbols', 'bpsk', 'profile', 0, 'rice', 3));
%! assert(all(awgn < k3 & k3 < rayleigh));
%! assert(name, 'bound, Rician K = 3, one tap');
%! steady = ber_bound(x, struct('symbols', 'bpsk', 'profile', 0, 'rice', 1e8));
%! assert(steady, awgn, -1e-4);
%! [~, name] = ber_bound(x, struct('symbols', 'bpsk', 'profile', [0 -3], 'rice', [2 0]));
%! assert(name, 'matched-filter bound, Rician, 2 taps');
