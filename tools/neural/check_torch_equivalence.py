#!/usr/bin/python3
"""Checks that the torch formulas of FORMAT.md match rna_reference.py on random
geometries (needs python3-torch). Prints the worst absolute difference."""
import os, sys; sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np, torch, torch.nn.functional as Fn
import rna_reference as ref, rna_writer as rw
rng=np.random.default_rng(1)
worst=0
for trial in range(300):
    T=rng.integers(3,12); F=rng.integers(1,14); ci=rng.integers(1,4); co=rng.integers(1,4)
    kt=rng.integers(1,4); kf=rng.integers(1,6); st=rng.integers(1,4); sf=rng.integers(1,4)
    dt=rng.integers(1,3); df=rng.integers(1,3); ot=rng.integers(0,4)
    x=rng.standard_normal((T,F,ci)); wt=rng.standard_normal((co,ci,kt,kf)); b=rng.standard_normal(co)
    a=ref.conv(x, rw.conv_weights_from_torch(wt), b, (st,sf),(dt,df),ot)
    xt=torch.tensor(x).permute(2,0,1)[None]
    spanf=df*(kf-1)+1; half=spanf//2
    xp=Fn.pad(xt,(half,spanf-1-half,dt*(kt-1),0))
    z=Fn.conv2d(xp,torch.tensor(wt),dilation=(dt,df))
    y=z[:,:,ot::st,sf-1::sf][...,:F//sf]+torch.tensor(b)[None,:,None,None]
    yt=y[0].permute(1,2,0).numpy()
    assert yt.shape==a.shape,(yt.shape,a.shape)
    worst=max(worst,np.abs(yt-a).max() if a.size else 0)
    # transposed
    kt=rng.integers(1,4); kf=rng.integers(1,6); st=rng.integers(1,4); sf=rng.integers(1,4); ot=rng.integers(0,4)
    wt=rng.standard_normal((ci,co,kt,kf))
    a=ref.transposed_conv(x, rw.transposed_conv_weights_from_torch(wt), b,(st,sf),ot)
    u=Fn.conv_transpose2d(xt,torch.tensor(wt),stride=(int(st),int(sf)))
    half=kf//2; P=half-min(kf,sf)+1; fu=sf*F
    if P<0: u=Fn.pad(u,(-P,0)); P=0
    u=u[...,P:P+fu]
    if u.shape[-1]<fu: u=Fn.pad(u,(0,fu-u.shape[-1]))
    if u.shape[2]<T*st: u=Fn.pad(u,(0,0,0,T*st-u.shape[2]))
    y=u[:,:,ot:T*st]+torch.tensor(b)[None,:,None,None]
    yt=y[0].permute(1,2,0).numpy()
    assert yt.shape==a.shape,(yt.shape,a.shape)
    worst=max(worst,np.abs(yt-a).max() if a.size else 0)
print("worst",worst)
